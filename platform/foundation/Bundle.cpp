/*
 * Opens folder bundles and answers lookups in them. atPath normalises the path and reads Info.json
 * once; main picks a bundle from the environment variable or the executable's location and caches
 * it per value of that variable. Each resource or string lookup chooses the localisation anew from
 * the preferred languages, trying each language's candidate folder names. Strings tables are
 * parsed on first use and kept per file path under a mutex.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NoDestructor.h"

#include <algorithm>
#include <cstdlib>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/OSLog.h"

namespace foundation {

namespace fs = std::filesystem;

namespace {

const OSLog& bundleLog()
{
    static const NoDestructor<OSLog> log("", "Bundle");
    return *log;
}

bool isFolder(const fs::path& path)
{
    // With the error_code overload, a failed check reads as false instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool pathExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// A name used as one path component: never a separator or a step out of the folder.
bool isPlainComponent(std::string_view name)
{
    // The NUL check rejects names holding an embedded NUL, which would end the name early once
    // handed to the system.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

Dictionary readInfo(const fs::path& bundlePath)
{
    auto file = bundlePath / "Info.json";
    // A missing Info.json is not logged; only a file that fails to parse or is not an object is.
    if (!pathExists(file))
        return {};
    auto json = readJSONFile(file);
    if (!json) {
        writeLog(bundleLog(), OSLogType::error, "Unreadable information dictionary " + file.string() + ": " + json.error().localizedDescription());
        return {};
    }
    auto value = propertyListFromJSON(*json);
    if (!value || !value->isDictionary()) {
        writeLog(bundleLog(), OSLogType::error, "The information dictionary " + file.string() + " is not a JSON object");
        return {};
    }
    return *value->dictionary();
}

fs::path executablePath()
{
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the result is "<current folder>/unknown". If current_path fails
    // too, it returns an empty path, and the result is just "unknown".
    return ec ? fs::current_path(ec) / "unknown" : exe;
}

// Beside the executable in the build tree; <prefix>/share/<program>/ once installed (the
// executable in <prefix>/bin/ has no Info.json beside it there).
fs::path mainBundleFolder()
{
    const auto exe = executablePath();
    std::error_code ec;
    if (fs::exists(exe.parent_path() / "Info.json", ec))
        return exe.parent_path();
    // For example, the executable /opt/x/bin/prog leads to /opt/x/share/prog.
    auto installed = exe.parent_path().parent_path() / "share" / exe.filename();
    if (fs::is_directory(installed, ec) && fs::exists(installed / "Info.json", ec))
        return installed;
    // Even without an Info.json here, the executable's folder is used; atPath then gives an empty
    // dictionary.
    return exe.parent_path();
}

// Candidate folder names for one language tag: the tag, its underscore spelling, then the same
// with the last subtag dropped, down to the bare language.
std::vector<std::string> localizationCandidates(std::string tag)
{
    std::vector<std::string> out;
    // For example, "zh-Hant-TW" yields zh-Hant-TW, zh_Hant_TW, zh-Hant, zh_Hant and zh. A tag
    // without dashes yields only itself, and an empty tag yields nothing.
    while (!tag.empty()) {
        out.push_back(tag);
        if (auto underscored = tag; underscored.find('-') != std::string::npos) {
            std::replace(underscored.begin(), underscored.end(), '-', '_');
            out.push_back(underscored);
        }
        auto dash = tag.rfind('-');
        if (dash == std::string::npos)
            break;
        tag.resize(dash);
    }
    return out;
}

} // namespace

Bundle::Bundle(fs::path path, Dictionary info) : m_path(std::move(path)), m_info(std::move(info)) {}

std::shared_ptr<Bundle> Bundle::atPath(const fs::path& path)
{
    if (!isFolder(path))
        return nullptr;
    std::error_code ec;
    auto absolute = fs::absolute(path, ec).lexically_normal();
    if (ec)
        absolute = path;
    if (absolute.has_filename() == false && absolute.has_parent_path())
        absolute = absolute.parent_path(); // "…/name.bundle/" names the same bundle as "…/name.bundle"
    // The constructor is private, so std::make_shared cannot reach it and the bundle is built with
    // new.
    return std::shared_ptr<Bundle>(new Bundle(absolute, readInfo(absolute)));
}

std::shared_ptr<Bundle> Bundle::main()
{
    // Kept per value of BIVISTA_MAIN_BUNDLE, so a test that points it elsewhere gets that bundle.
    // Never destroyed, as resources may still be read on a queue while the process exits.
    static NoDestructor<std::mutex> mutexSlot;
    static NoDestructor<std::shared_ptr<Bundle>> cachedSlot;
    static NoDestructor<std::string> cachedVariableSlot;
    auto& mutex = *mutexSlot;
    auto& cached = *cachedSlot;
    auto& cachedVariable = *cachedVariableSlot;

    const char* raw = std::getenv("BIVISTA_MAIN_BUNDLE");
    std::string variable = raw ? raw : "";
    {
        std::lock_guard lock(mutex);
        // An unset variable counts as empty. Any change of its value opens a new bundle.
        if (cached && cachedVariable == variable)
            return cached;
    }
    // The bundle is opened with no lock held, so two threads may each open one. The later store
    // wins the cache, and each caller returns the bundle it opened.
    std::shared_ptr<Bundle> bundle;
    if (!variable.empty()) {
        bundle = atPath(variable);
        if (!bundle)
            writeLog(bundleLog(), OSLogType::error, "BIVISTA_MAIN_BUNDLE names no folder (" + variable + "); using the executable's folder");
    }
    if (!bundle)
        bundle = atPath(mainBundleFolder());
    // If even the executable's folder is not a folder, a bundle with an empty dictionary is made
    // anyway, so main never returns null.
    if (!bundle)
        bundle = std::shared_ptr<Bundle>(new Bundle(mainBundleFolder(), {}));
    std::lock_guard lock(mutex);
    cached = bundle;
    cachedVariable = variable;
    return bundle;
}

std::shared_ptr<Bundle> Bundle::forAnchor(const std::type_info&)
{
    return main();
}

fs::path Bundle::resourcePath() const
{
    auto resources = m_path / "Resources";
    return isFolder(resources) ? resources : m_path;
}

std::optional<std::string> Bundle::bundleIdentifier() const
{
    if (auto it = m_info.find("CFBundleIdentifier"); it != m_info.end() && it->second.isText())
        return *it->second.text();
    return std::nullopt;
}

std::string Bundle::developmentLocalization() const
{
    // A region that is not a plain component, such as "../x", is ignored, so it cannot lead out of
    // the resource folder.
    if (auto it = m_info.find("CFBundleDevelopmentRegion"); it != m_info.end() && it->second.isText()
        && isPlainComponent(*it->second.text()))
        return *it->second.text();
    return "en";
}

std::optional<fs::path> Bundle::localizationFolder(const std::string& localization) const
{
    if (!isPlainComponent(localization))
        return std::nullopt;
    auto folder = resourcePath() / (localization + ".lproj");
    return isFolder(folder) ? std::optional(folder) : std::nullopt;
}

std::string Bundle::preferredLocalization() const
{
    // Preference comes first: every candidate of the first language is tried before any candidate
    // of the second.
    for (auto& language : Locale::preferredLanguages())
        for (auto& candidate : localizationCandidates(language))
            if (localizationFolder(candidate))
                return candidate;
    return developmentLocalization();
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type) const
{
    std::string file(name);
    if (!type.empty())
        file += "." + std::string(type);
    if (!isPlainComponent(file))
        return std::nullopt;
    // When the preferred and development localisations are the same, their folder is listed twice,
    // which only repeats one existence check.
    std::vector<fs::path> places{resourcePath()};
    for (auto& localization : {preferredLocalization(), developmentLocalization()})
        if (auto folder = localizationFolder(localization))
            places.push_back(*folder);
    for (auto& place : places)
        if (pathExists(place / file))
            return place / file;
    return std::nullopt;
}

std::shared_ptr<const StringsTable> Bundle::table(const fs::path& file) const
{
    {
        std::lock_guard lock(m_tablesMutex);
        if (auto it = m_tables.find(file); it != m_tables.end())
            return it->second;
    }
    // Parsed with no lock held: a damaged table logs.
    auto parsed = std::make_shared<const StringsTable>(StringsTable::load(file));
    std::lock_guard lock(m_tablesMutex);
    return m_tables.emplace(file, std::move(parsed)).first->second;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::optional<std::string_view> table) const
{
    std::string name = table && !table->empty() ? std::string(*table) : std::string("Localizable");
    std::string fileName = name + ".strings";
    // A table name containing a slash fails the check, and the fallback is returned without
    // reading any file.
    if (isPlainComponent(fileName)) {
        std::vector<fs::path> candidates;
        for (auto& localization : {preferredLocalization(), developmentLocalization()})
            if (auto folder = localizationFolder(localization))
                candidates.push_back(*folder / fileName);
        candidates.push_back(resourcePath() / fileName);
        for (auto& file : candidates) {
            if (!pathExists(file))
                continue;
            if (auto* found = this->table(file)->find(key))
                return *found;
            // Only the first existing file is consulted, so a key missing from the preferred table
            // does not fall through to the development region's table.
            break;
        }
    }
    // For example, a missing key "Title" with an empty value returns "Title".
    return std::string(value.empty() ? key : value);
}

Dictionary Bundle::localizedInfoDictionary() const
{
    Dictionary out;
    for (auto& localization : {preferredLocalization(), developmentLocalization()}) {
        // Only the first localisation holding an InfoPlist.strings is used. Its entries are not
        // merged with the development region's, and each entry is wrapped as a PropertyList.
        if (auto folder = localizationFolder(localization); folder && pathExists(*folder / "InfoPlist.strings")) {
            for (auto& [k, v] : table(*folder / "InfoPlist.strings")->entries())
                out.emplace(k, PropertyList(v));
            break;
        }
    }
    return out;
}

} // namespace foundation
