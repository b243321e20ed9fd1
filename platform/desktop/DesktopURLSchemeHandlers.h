#pragma once
// The desktop's URL-scheme handlers: the x-scheme-handler/<scheme> associations of the XDG MIME
// database. A scheme has a handler when an installed desktop entry (a .desktop file under an
// "applications" folder of the data directories, not marked Hidden) declares the type on its
// MimeType line, or is named for it under [Default Applications] or [Added Associations] of a
// mimeapps.list; an entry named for it under [Removed Associations] does not count through its
// MimeType line. The folders are read afresh on every question, so an installation is seen at once.
// Stateless apart from the folders it is given; safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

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

} // namespace desktop
