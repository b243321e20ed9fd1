#pragma once
// The application object's services that the system uses without a window: the names of the
// application life-cycle notifications, and whether a URL could be opened.
//
// The life-cycle notifications. The application object posts them on
// the main thread, with no sender and no user info; anyone may observe them through the default
// notification centre (the usage tracker counts and times sessions with them). Tests post them
// themselves.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace uikit {

inline constexpr std::string_view UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
// The wall clock was set discontinuously (see SignificantTimeChangeWatcher).
inline constexpr std::string_view UIApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

// The desktop's URL-scheme handlers: the x-scheme-handler/<scheme> associations of the XDG MIME
// database. A scheme has a handler when an installed desktop entry (a .desktop file under an
// "applications" folder of the data directories, not marked Hidden) declares the type on its
// MimeType line, or is named for it under [Default Applications] or [Added Associations] of a
// mimeapps.list; an entry named for it under [Removed Associations] does not count through its
// MimeType line. The folders are read afresh on every question, so an installation is seen at once.
class DesktopURLSchemeHandlers {
public:
    struct Directories {
        // Where mimeapps.list files are looked for, most important first.
        std::vector<std::filesystem::path> mimeappsFolders;
        // The data directories; desktop entries live in their "applications" folders.
        std::vector<std::filesystem::path> dataFolders;
    };

    // The XDG directories: $XDG_CONFIG_HOME (under BIVISTA_HOME when set, else ~/.config),
    // $XDG_CONFIG_DIRS (/etc/xdg), $XDG_DATA_HOME (~/.local/share), $XDG_DATA_DIRS
    // (/usr/local/share:/usr/share), and the "applications" folders of the data directories.
    static Directories fromEnvironment();

    explicit DesktopURLSchemeHandlers(Directories directories) : m_directories(std::move(directories)) {}

    // The desktop entries (file names such as "firefox.desktop") that handle the scheme, in no
    // promised order; the scheme is compared without regard to case.
    std::vector<std::string> handlers(std::string_view scheme) const;
    bool hasHandler(std::string_view scheme) const { return !handlers(scheme).empty(); }

private:
    Directories m_directories;
};

// The shared application object's URL questions. canOpenURL answers whether some installed
// program handles the URL's scheme (DesktopURLSchemeHandlers); a URL without a scheme cannot be
// opened. Tests put an answerer of their own in place. Safe from any thread.
class UIApplication {
public:
    using CanOpenURLAnswerer = std::function<bool(const foundation::URL&)>;

    static UIApplication& shared();

    bool canOpenURL(const foundation::URL& url) const;

    // Replaces the desktop's answer (null restores it).
    void setCanOpenURLAnswerer(CanOpenURLAnswerer answerer);

private:
    UIApplication() = default;
    mutable std::mutex m_mutex;
    CanOpenURLAnswerer m_answerer;
};

// A fake answerer for tests: a URL can be opened when its whole text or its scheme was added.
class FakeURLOpener {
public:
    void allowURL(std::string url);
    void allowScheme(std::string scheme);
    void clear();
    bool canOpen(const foundation::URL& url) const;
    // Installs this fake into UIApplication::shared(); it must outlive the installation.
    void install();
    // Every URL asked about, in order.
    std::vector<std::string> asked() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_urls;
    std::vector<std::string> m_schemes;
    mutable std::vector<std::string> m_asked;
};

} // namespace uikit
