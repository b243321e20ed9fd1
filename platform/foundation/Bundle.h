#pragma once
// A directory bundle: a folder with an information dictionary (`Info.json`, a JSON object), a
// resource folder (`Resources/` when it exists, else the folder itself) and localisation folders
// `<resource folder>/<language>.lproj/` holding `.strings` tables.
//
// The main bundle is the folder of the running executable (an installed program's is
// <prefix>/share/<program>/, as its <prefix>/bin/ holds no Info.json), unless BIVISTA_MAIN_BUNDLE
// names another folder. Everything here is statically linked into that one executable, so the bundle
// "containing the code" of any anchor type is the main bundle.
//
// The localisation is chosen per lookup from the preferred languages (Locale.h): the first one with
// a folder, trying "en-GB.lproj", then "en_GB.lproj", then "en.lproj" (one subtag dropped at a
// time); else the development region (Info.json "CFBundleDevelopmentRegion", default "en").
//
// A Bundle is immutable once opened (its information dictionary is read then); tables are read on
// first use and kept. Safe to use from any thread; shared as std::shared_ptr.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsTable.h"

namespace foundation {

class Bundle {
public:
    // The main bundle. A BIVISTA_MAIN_BUNDLE that names no folder is logged and ignored.
    static std::shared_ptr<Bundle> main();

    // The bundle at a folder, or null when the path is not a folder. A missing Info.json gives an
    // empty information dictionary; a malformed one is logged and read as empty.
    static std::shared_ptr<Bundle> atPath(const std::filesystem::path& path);

    // The bundle holding the code of an anchor type: the main bundle, as all code is linked into
    // the executable.
    static std::shared_ptr<Bundle> forAnchor(const std::type_info& anchor);

    const std::filesystem::path& bundlePath() const { return m_path; }
    std::filesystem::path resourcePath() const;

    // Info.json "CFBundleIdentifier" when it is text.
    std::optional<std::string> bundleIdentifier() const;
    const Dictionary& infoDictionary() const { return m_info; }
    // The texts of InfoPlist.strings in the chosen localisation.
    Dictionary localizedInfoDictionary() const;

    // The path of `<name>.<type>` (just `<name>` when the type is empty): in the resource folder,
    // else in the chosen localisation's folder, else in the development region's; none when absent.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) const;

    // The value of `key` in `table` ("Localizable" when none or empty). The table file is the first
    // that exists of: the chosen localisation's, the development region's, and
    // `<resource folder>/<table>.strings` (a folder without localisations, such as an .lproj folder
    // opened as a bundle of its own). A missing key or table gives `value` when it is not empty,
    // else the key itself.
    std::string localizedString(std::string_view key, std::string_view value = {},
        std::optional<std::string_view> table = std::nullopt) const;

private:
    // "CFBundleDevelopmentRegion" when it is text, else "en".
    std::string developmentLocalization() const;
    // The localisation chosen for the current preferred languages.
    std::string preferredLocalization() const;
    Bundle(std::filesystem::path path, Dictionary info);

    std::optional<std::filesystem::path> localizationFolder(const std::string& localization) const;
    std::shared_ptr<const StringsTable> table(const std::filesystem::path& file) const;

    std::filesystem::path m_path;
    Dictionary m_info;
    mutable std::mutex m_tablesMutex;
    mutable std::map<std::filesystem::path, std::shared_ptr<const StringsTable>> m_tables;
};

} // namespace foundation
