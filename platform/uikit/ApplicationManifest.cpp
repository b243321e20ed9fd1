/*
 * Reads a bundle's info dictionary into an ApplicationManifest: display name, URL schemes,
 * shortcut items, scene configurations and icon files. Each reader logs and skips entries of the
 * wrong shape instead of failing, so a partly malformed dictionary still gives its valid parts.
 * The lookup methods then answer from the lists read here, in their stored order.
 */
#include "platform/uikit/ApplicationManifest.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextCase.h"

namespace uikit {

namespace {

using foundation::Dictionary;
using foundation::PropertyList;

void logMalformed(const std::string& what)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Platform"), foundation::OSLogType::error,
        "Info.json: " + what + " is not of the expected shape and is left out");
}

const PropertyList* member(const Dictionary& dictionary, const std::string& key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

const std::string* text(const Dictionary& dictionary, const std::string& key)
{
    auto value = member(dictionary, key);
    return value ? value->text() : nullptr;
}

// The array under `key`, or null (logged when present with another shape).
const foundation::Array* array(const Dictionary& dictionary, const std::string& key)
{
    auto value = member(dictionary, key);
    if (value && !value->isArray())
        logMalformed(key);
    return value ? value->array() : nullptr;
}

// Each CFBundleURLTypes entry must be a dictionary with a CFBundleURLSchemes array, otherwise that
// entry is logged and skipped. Duplicate schemes are kept.
std::vector<std::string> readSchemes(const Dictionary& info)
{
    std::vector<std::string> schemes;
    auto types = array(info, "CFBundleURLTypes");
    if (!types)
        return schemes;
    for (std::size_t i = 0; i < types->size(); ++i) {
        auto type = (*types)[i].dictionary();
        auto list = type ? array(*type, "CFBundleURLSchemes") : nullptr;
        if (!list) {
            logMalformed("CFBundleURLTypes[" + std::to_string(i) + "]");
            continue;
        }
        for (auto& scheme : *list) {
            // A scheme is a letter followed by letters, digits, "+", "-" and ".".
            auto name = scheme.text();
            bool valid = name && !name->empty() && std::isalpha(static_cast<unsigned char>((*name)[0]))
                && std::all_of(name->begin(), name->end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
            // Valid schemes are stored lowercased: "My-App+v2" becomes "my-app+v2". "2app" is
            // rejected because its first character is not a letter.
            if (valid)
                schemes.push_back(foundation::asciiLowercased(*name));
            else
                logMalformed("a scheme of CFBundleURLTypes[" + std::to_string(i) + "]");
        }
    }
    return schemes;
}

std::vector<UIApplicationShortcutItem> readShortcutItems(const foundation::Bundle& bundle, const Dictionary& info)
{
    std::vector<UIApplicationShortcutItem> items;
    auto list = array(info, "UIApplicationShortcutItems");
    if (!list)
        return items;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto entry = (*list)[i].dictionary();
        auto type = entry ? text(*entry, "UIApplicationShortcutItemType") : nullptr;
        // An entry needs a non-empty type. Without a title, the type also serves as the title; a
        // title is looked up in the InfoPlist table with itself as the default.
        if (!type || type->empty()) {
            logMalformed("UIApplicationShortcutItems[" + std::to_string(i) + "]");
            continue;
        }
        auto title = text(*entry, "UIApplicationShortcutItemTitle");
        items.push_back({*type, title ? bundle.localizedString(*title, *title, "InfoPlist") : *type});
    }
    return items;
}

void readScenes(const Dictionary& info, ApplicationManifest& manifest)
{
    auto value = member(info, "UIApplicationSceneManifest");
    if (!value)
        return;
    auto sceneManifest = value->dictionary();
    auto configurations = sceneManifest ? member(*sceneManifest, "UISceneConfigurations") : nullptr;
    auto byRole = configurations ? configurations->dictionary() : nullptr;
    if (!byRole) {
        logMalformed("UIApplicationSceneManifest");
        return;
    }
    // Set as soon as the configurations dictionary is found, even if none of the entries inside it
    // is valid.
    manifest.declaresScenes = true;
    for (auto& [role, list] : *byRole) {
        if (!list.isArray()) {
            logMalformed("UISceneConfigurations." + role);
            continue;
        }
        for (auto& entry : *list.array()) {
            auto fields = entry.dictionary();
            if (!fields) {
                logMalformed("a configuration of UISceneConfigurations." + role);
                continue;
            }
            UISceneConfiguration configuration;
            configuration.role = role;
            // Name and delegate are optional, and stay default when they are missing or not text.
            if (auto name = text(*fields, "UISceneConfigurationName"))
                configuration.name = *name;
            if (auto delegate = text(*fields, "UISceneDelegateClassName"))
                configuration.delegateClassName = *delegate;
            manifest.sceneConfigurations.push_back(std::move(configuration));
        }
    }
}

std::vector<std::string> readIconFiles(const Dictionary& info)
{
    std::vector<std::string> files;
    auto icons = member(info, "CFBundleIcons");
    // A missing or wrongly shaped outer level gives an empty list without logging. Only a
    // CFBundleIconFiles value that is not an array is logged, and entries that are not text are
    // skipped silently.
    auto primary = icons && icons->dictionary() ? member(*icons->dictionary(), "CFBundlePrimaryIcon") : nullptr;
    auto list = primary && primary->dictionary() ? array(*primary->dictionary(), "CFBundleIconFiles") : nullptr;
    if (list) {
        for (auto& name : *list)
            if (name.text())
                files.push_back(*name.text());
    }
    return files;
}

} // namespace

ApplicationManifest ApplicationManifest::read(const foundation::Bundle& bundle)
{
    const auto& info = bundle.infoDictionary();
    ApplicationManifest manifest;
    const auto localized = bundle.localizedInfoDictionary();
    // Priority order: the localized display name, then the plain display name, then CFBundleName.
    // When none is present, displayName keeps its default.
    if (auto name = text(localized, "CFBundleDisplayName"))
        manifest.displayName = *name;
    else if (auto plain = text(info, "CFBundleDisplayName"))
        manifest.displayName = *plain;
    else if (auto bundleName = text(info, "CFBundleName"))
        manifest.displayName = *bundleName;
    manifest.urlSchemes = readSchemes(info);
    manifest.shortcutItems = readShortcutItems(bundle, info);
    readScenes(info, manifest);
    manifest.iconFiles = readIconFiles(info);
    return manifest;
}

desktop::InstanceVocabulary ApplicationManifest::instanceVocabulary() const
{
    // URL schemes plus every shortcut type as an action, in manifest order.
    desktop::InstanceVocabulary vocabulary{urlSchemes, {}};
    for (auto& item : shortcutItems)
        vocabulary.actions.push_back(item.type);
    return vocabulary;
}

const UIApplicationShortcutItem* ApplicationManifest::shortcutItem(std::string_view type) const
{
    // Returns the first match, as a pointer into shortcutItems that stays valid only while that
    // vector is unchanged.
    auto it = std::find_if(shortcutItems.begin(), shortcutItems.end(), [&](auto& item) { return item.type == type; });
    return it == shortcutItems.end() ? nullptr : &*it;
}

std::optional<UISceneConfiguration> ApplicationManifest::sceneConfiguration(std::string_view role,
    const std::optional<std::string>& name) const
{
    for (auto& configuration : sceneConfigurations) {
        // Matches the role. A given name must also match, while no name accepts any configuration.
        // The first match in stored order wins.
        if (configuration.role == role && (!name || configuration.name == name))
            return configuration;
    }
    return std::nullopt;
}

} // namespace uikit
