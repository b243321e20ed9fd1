#pragma once
// One row of the declarative settings sections: an icon at its own size, a title shown as given,
// and free space; the whole row, the free space included, takes a single tap and runs `action`.
// A view value, copied freely; main thread only.

#include <functional>
#include <string>

#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/UIImage.h"

namespace kykit {

struct SettingsRow : swiftui::View<SettingsRow> {
    uikit::UIImagePtr uiImage;
    std::string text;
    std::function<void()> action;

    SettingsRow(uikit::UIImagePtr uiImage, std::string text, std::function<void()> action)
        : uiImage(std::move(uiImage)), text(std::move(text)), action(std::move(action)) {}

    swiftui::AnyView body() const;

    // An image of the library's resource bundle by name; an empty image when it has none.
    static uikit::UIImagePtr libraryIcon(const std::string& name);
};

} // namespace kykit
