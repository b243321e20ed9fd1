/*
 * Lists the desktop entry ids that handle a URL scheme: mimeapps.list files are read in folder
 * order, the user's first, and entries whose MimeType declares the scheme's type are added at the
 * end. fromEnvironment derives those folders from the XDG variables; handlers reads every file
 * afresh on each call.
 */
#include "platform/desktop/DesktopURLSchemeHandlers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "platform/foundation/Paths.h"
#include "platform/foundation/TextCase.h"

namespace desktop {

namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text)
{
    // Strips spaces, tabs and the carriage return that CRLF files leave at line ends; an all-blank
    // text gives an empty string.
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // The <= lets the text after the last separator be read as an item: "a; b;;" gives a and b,
    // and the empty items are dropped.
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto item = trimmed(text.substr(start, end - start));
        if (!item.empty())
            items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

// Calls `entry(group, key, value)` for every key line of an INI-style file (desktop entries and
// mimeapps.list share the syntax). A file that cannot be read has no lines.
template <class F>
void readKeyFile(const fs::path& path, F entry)
{
    std::ifstream in(path);
    std::string line, group;
    while (std::getline(in, line)) {
        auto t = trimmed(line);
        if (t.empty() || t[0] == '#')
            continue;
        // A group header replaces the current group; key lines before any header get an empty
        // group.
        if (t.front() == '[' && t.back() == ']') {
            group = t.substr(1, t.size() - 2);
            continue;
        }
        // Lines without = are skipped. The key keeps its case, and only the first = splits, so a
        // value may contain more.
        auto eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        entry(group, trimmed(std::string_view(t).substr(0, eq)), trimmed(std::string_view(t).substr(eq + 1)));
    }
}

std::vector<fs::path> pathList(const char* variable, std::string_view fallback)
{
    const char* v = std::getenv(variable);
    // An unset or empty variable uses the fallback; relative entries are dropped, so "/a::b:/c"
    // gives /a and /c.
    std::string_view text = v && *v ? std::string_view(v) : fallback;
    std::vector<fs::path> paths;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(':', start);
        if (end == std::string_view::npos)
            end = text.size();
        fs::path p(text.substr(start, end - start));
        if (p.is_absolute())
            paths.push_back(p);
        start = end + 1;
    }
    return paths;
}

struct DesktopEntry {
    std::set<std::string> mimeTypes;
    bool hidden = false;
};

// Installed desktop entries by id. An entry in a subfolder has the id of its relative path with
// "/" replaced by "-"; the first data folder that has an id wins, so a user's copy overrides the
// system's (and a Hidden=true copy hides it).
std::map<std::string, DesktopEntry> installedEntries(const std::vector<fs::path>& dataFolders)
{
    std::map<std::string, DesktopEntry> entries;
    for (const auto& data : dataFolders) {
        auto folder = data / "applications";
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(ec))
                continue;
            // A file at kde/foo.desktop under the folder gets the id kde-foo.desktop.
            auto id = fs::relative(it->path(), folder, ec).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            // An id already found in an earlier data folder is kept.
            if (entries.contains(id))
                continue;
            DesktopEntry entry;
            readKeyFile(it->path(), [&](const std::string& group, const std::string& key, const std::string& value) {
                if (group != "Desktop Entry")
                    return;
                if (key == "MimeType") {
                    for (auto& type : splitList(value))
                        entry.mimeTypes.insert(foundation::asciiLowercased(type));
                } else if (key == "Hidden") {
                    // Only the exact value true hides the entry.
                    entry.hidden = value == "true";
                }
            });
            entries.emplace(std::move(id), std::move(entry));
        }
    }
    return entries;
}

} // namespace

DesktopURLSchemeHandlers::Directories DesktopURLSchemeHandlers::fromEnvironment()
{
    Directories d;
    d.mimeappsFolders.push_back(foundation::Paths::configHome());
    for (auto& p : pathList("XDG_CONFIG_DIRS", "/etc/xdg"))
        d.mimeappsFolders.push_back(p);
    fs::path dataHome;
    const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when BIVISTA_HOME is unset and the path is absolute; otherwise
    // .local/share under Paths::home is used.
    if (!std::getenv("BIVISTA_HOME") && xdgDataHome && fs::path(xdgDataHome).is_absolute())
        dataHome = xdgDataHome;
    else
        dataHome = foundation::Paths::home() / ".local" / "share";
    auto dataDirs = pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    // The data home comes first, so its entries override the system's in installedEntries.
    d.dataFolders.push_back(dataHome);
    d.dataFolders.insert(d.dataFolders.end(), dataDirs.begin(), dataDirs.end());
    // mimeapps.list in the applications folders is the older, still honoured, place.
    for (auto& data : d.dataFolders)
        d.mimeappsFolders.push_back(data / "applications");
    return d;
}

std::vector<std::string> DesktopURLSchemeHandlers::handlers(std::string_view scheme) const
{
    if (scheme.empty())
        return {};
    // The scheme is lowercased, and list keys are lowercased before comparing, so Mailto and
    // mailto match the same lines.
    const auto type = "x-scheme-handler/" + foundation::asciiLowercased(scheme);
    const auto entries = installedEntries(m_directories.dataFolders);
    auto installed = [&](const std::string& id) {
        auto it = entries.find(id);
        return it != entries.end() && !it->second.hidden;
    };

    std::set<std::string> result;
    std::set<std::string> removed;
    for (const auto& folder : m_directories.mimeappsFolders) {
        std::set<std::string> removedHere;
        readKeyFile(folder / "mimeapps.list", [&](const std::string& group, const std::string& key, const std::string& value) {
            if (foundation::asciiLowercased(key) != type)
                return;
            if (group == "Removed Associations") {
                for (auto& id : splitList(value))
                    removedHere.insert(id);
            } else if (group == "Default Applications" || group == "Added Associations") {
                for (auto& id : splitList(value)) {
                    // An added id also has to name an installed entry that is not hidden.
                    if (!removed.contains(id) && installed(id))
                        result.insert(id);
                }
            }
        });
        // Removals take effect only after the whole file is read, so they block additions in later
        // folders but not in the same file or earlier ones; an id removed anywhere is also kept
        // out of the MimeType pass below.
        removed.insert(removedHere.begin(), removedHere.end());
    }
    for (const auto& [id, entry] : entries) {
        if (!entry.hidden && entry.mimeTypes.contains(type) && !removed.contains(id))
            result.insert(id);
    }
    // The set sorts the ids and drops duplicates.
    return {result.begin(), result.end()};
}

} // namespace desktop
