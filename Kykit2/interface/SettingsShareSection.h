#pragma once
// The "share" section of a declarative settings list, with up to three rows: share the
// application's store link (campaign "inapp-share") through the share sheet, review it on the
// store's write-review page, and write a feedback mail (mailto hand-over on the desktop), the last
// only while mail can be sent, asked at every evaluation. A store link that does not make a URL is
// logged when the section is made and the share row is left out. No delegate is told of taps.
// A view value; main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/UIActivityViewController.h"

namespace kykit {

struct SettingsShareSection : swiftui::View<SettingsShareSection> {
    std::optional<std::string> shareAppId;
    std::optional<std::string> reviewAppId;
    std::optional<std::string> emailAddress;
    // Made once, with the value: the store link to share (empty without one), and the mail's
    // subject "<display name> v<version>" (empty without an address).
    std::vector<uikit::UIActivityItem> shareActivityItems;
    std::string subject;
    swiftui::State<bool> presentActivity{false};
    swiftui::State<bool> presentMail{false};

    SettingsShareSection(std::optional<std::string> shareAppId, std::optional<std::string> reviewAppId,
        std::optional<std::string> emailAddress);

    swiftui::AnyView body() const;
};

} // namespace kykit
