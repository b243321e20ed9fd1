#pragma once
// Scenes as the application delegate sees them: a session (the record of one scene, with its
// role and configuration) and a configuration (a name, the role, and the class of the scene
// delegate to make, by the name it was registered under; see UIResponder.h). Plain copyable
// values; the configurations themselves are declared in Info.json (ApplicationManifest.h).

#include <optional>
#include <string>
#include <string_view>

namespace uikit {

// The role of a scene that shows the program's windows; the only role on the desktop.
inline constexpr std::string_view UIWindowSceneSessionRoleApplication = "UIWindowSceneSessionRoleApplication";

struct UISceneConfiguration {
    std::optional<std::string> name;
    std::string role{UIWindowSceneSessionRoleApplication};
    // The registered class name of the scene delegate; none makes a scene without a delegate.
    std::optional<std::string> delegateClassName;
    bool operator==(const UISceneConfiguration&) const = default;
};

struct UISceneSession {
    std::string persistentIdentifier;
    std::string role{UIWindowSceneSessionRoleApplication};
    UISceneConfiguration configuration;
};

} // namespace uikit
