#pragma once
// What reaches a scene from outside: URLs opened with the program (each in a context with its
// options), a launcher shortcut chosen by the user, and the connection options that carry both to
// a scene being connected. Plain copyable values.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

namespace uikit {

// A static shortcut item declared in Info.json ("UIApplicationShortcutItems"); on the desktop each
// is an action of the desktop entry, run as `bivista --action TYPE`.
struct UIApplicationShortcutItem {
    std::string type;
    std::string localizedTitle;
    bool operator==(const UIApplicationShortcutItem&) const = default;
};

struct UIOpenURLContext {
    struct Options {
        // The program that asked to open the URL, when known; the desktop never tells.
        std::optional<std::string> sourceApplication;
        // What that program attached to the request, when it did.
        std::optional<foundation::PropertyList> annotation;
        bool operator==(const Options&) const = default;
    };
    foundation::URL url;
    Options options;
};

struct UISceneConnectionOptions {
    // The URLs the program was started with, in the order given.
    std::vector<UIOpenURLContext> urlContexts;
    // The shortcut item the program was started with.
    std::optional<UIApplicationShortcutItem> shortcutItem;
};

} // namespace uikit
