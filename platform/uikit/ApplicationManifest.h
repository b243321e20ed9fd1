#pragma once
// What a bundle's Info.json declares to the platform: the display name, the URL schemes the
// program answers ("CFBundleURLTypes"), its static shortcut items ("UIApplicationShortcutItems",
// titles localised through InfoPlist.strings) and its scenes ("UIApplicationSceneManifest").
//
// Read once from a bundle; an entry of the wrong shape is logged (category "Platform") and left
// out, the rest is kept. A plain value; safe to copy and read from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/desktop/InstanceRequest.h"
#include "platform/uikit/UIOpenURLContext.h"
#include "platform/uikit/UISceneConfiguration.h"

namespace uikit {

struct ApplicationManifest {
    // "CFBundleDisplayName" (localised, then plain), else "CFBundleName", else empty.
    std::string displayName;
    // Lower-cased, in the declared order.
    std::vector<std::string> urlSchemes;
    std::vector<UIApplicationShortcutItem> shortcutItems;
    // Whether a scene manifest is declared; its configurations, in the declared order.
    bool declaresScenes = false;
    std::vector<UISceneConfiguration> sceneConfigurations;
    // "CFBundleIcons" → "CFBundlePrimaryIcon" → "CFBundleIconFiles", in the declared order.
    std::vector<std::string> iconFiles;

    static ApplicationManifest read(const foundation::Bundle& bundle);

    // The schemes and action types a request to the running instance may name.
    desktop::InstanceVocabulary instanceVocabulary() const;
    const UIApplicationShortcutItem* shortcutItem(std::string_view type) const;
    // The declared configuration for a role: the one of that name, else (no name given) the first.
    std::optional<UISceneConfiguration> sceneConfiguration(std::string_view role,
        const std::optional<std::string>& name = std::nullopt) const;
};

} // namespace uikit
