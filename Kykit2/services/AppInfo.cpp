#include "Kykit2/services/AppInfo.h"

#include <cmath>

#include "platform/foundation/JSON.h"

namespace kykit {

namespace {

// The platform's decoding error codes: a value that is missing (or null where one is required),
// and a value of the wrong kind or a document that is not JSON.
constexpr long kValueNotFound = 4865;
constexpr long kReadCorrupt = 4864;

foundation::NSError decodingError(long code, const std::string& message)
{
    return foundation::NSError::withDescription("NSCocoaErrorDomain", code, "The app list could not be read: " + message + ".");
}

std::string place(const std::string& path, std::string_view key)
{
    return path.empty() ? "\u201c" + std::string(key) + "\u201d" : "\u201c" + std::string(key) + "\u201d of " + path;
}

class Reader {
public:
    Reader(const nlohmann::json& object, std::string path) : m_object(object), m_path(std::move(path)) {}

    const std::optional<foundation::NSError>& error() const { return m_error; }

    std::string text(std::string_view key)
    {
        auto* value = find(key);
        if (!value) {
            fail(kValueNotFound, "no value for " + place(m_path, key));
            return {};
        }
        if (value->is_null()) {
            fail(kValueNotFound, place(m_path, key) + " is null");
            return {};
        }
        if (!value->is_string()) {
            fail(kReadCorrupt, place(m_path, key) + " is not a text");
            return {};
        }
        return value->get<std::string>();
    }

    std::optional<std::string> optionalText(std::string_view key)
    {
        auto* value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        if (!value->is_string()) {
            fail(kReadCorrupt, place(m_path, key) + " is not a text");
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    std::optional<std::vector<std::string>> optionalTexts(std::string_view key)
    {
        auto* value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        if (!value->is_array()) {
            fail(kReadCorrupt, place(m_path, key) + " is not a list of texts");
            return std::nullopt;
        }
        std::vector<std::string> texts;
        for (const auto& item : *value) {
            if (!item.is_string()) {
                fail(kReadCorrupt, place(m_path, key) + " is not a list of texts");
                return std::nullopt;
            }
            texts.push_back(item.get<std::string>());
        }
        return texts;
    }

    const nlohmann::json* find(std::string_view key) const
    {
        auto it = m_object.find(std::string(key));
        return it == m_object.end() ? nullptr : &*it;
    }

    void fail(long code, const std::string& message)
    {
        if (!m_error)
            m_error = decodingError(code, message);
    }

private:
    const nlohmann::json& m_object;
    std::string m_path;
    std::optional<foundation::NSError> m_error;
};

} // namespace

std::expected<AppInfo, foundation::NSError> AppInfo::decode(const nlohmann::json& json, const std::string& path)
{
    if (!json.is_object())
        return std::unexpected(decodingError(json.is_null() ? kValueNotFound : kReadCorrupt, path + " is not an object"));
    Reader r(json, path);
    AppInfo app;
    app.id = r.text("id");
    app.appId = r.text("appId");
    app.oneCharId = r.text("oneCharId");
    app.appStoreId = r.text("appStoreId");
    app.deeplink = r.optionalText("deeplink");
    app.name = r.text("name");
    app.slogan = r.text("slogan");
    app.iconURL = r.text("iconURL");
    app.bannerURL = r.text("bannerURL");
    app.tint = r.optionalText("tint");
    app.website = r.text("website");
    app.platform = r.optionalTexts("platform");
    app.minimumOS = r.optionalText("minimumOS");
    app.minimumModel = r.optionalText("minimumModel");
    if (r.error())
        return std::unexpected(*r.error());
    return app;
}

nlohmann::json AppInfo::encode() const
{
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id;
    j["appId"] = appId;
    j["oneCharId"] = oneCharId;
    j["appStoreId"] = appStoreId;
    if (deeplink)
        j["deeplink"] = *deeplink;
    j["name"] = name;
    j["slogan"] = slogan;
    j["iconURL"] = iconURL;
    j["bannerURL"] = bannerURL;
    if (tint)
        j["tint"] = *tint;
    j["website"] = website;
    if (platform)
        j["platform"] = *platform;
    if (minimumOS)
        j["minimumOS"] = *minimumOS;
    if (minimumModel)
        j["minimumModel"] = *minimumModel;
    return j;
}

std::expected<AppList, foundation::NSError> AppList::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::unexpected(decodingError(kReadCorrupt, "the document is not an object"));
    Reader r(json, "");
    AppList list;
    auto* version = r.find("version");
    if (!version)
        return std::unexpected(decodingError(kValueNotFound, "no value for \u201cversion\u201d"));
    if (version->is_null())
        return std::unexpected(decodingError(kValueNotFound, "\u201cversion\u201d is null"));
    if (version->is_number_integer() && !(version->is_number_unsigned() && version->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        list.version = version->get<std::int64_t>();
    else if (version->is_number_float() && std::trunc(version->get<double>()) == version->get<double>()
             && std::abs(version->get<double>()) < 9.0e18)
        list.version = static_cast<std::int64_t>(version->get<double>());
    else
        return std::unexpected(decodingError(kReadCorrupt, "\u201cversion\u201d is not a 64-bit integer"));

    auto* apps = r.find("apps");
    if (!apps)
        return std::unexpected(decodingError(kValueNotFound, "no value for \u201capps\u201d"));
    if (apps->is_null())
        return std::unexpected(decodingError(kValueNotFound, "\u201capps\u201d is null"));
    if (!apps->is_array())
        return std::unexpected(decodingError(kReadCorrupt, "\u201capps\u201d is not a list"));
    for (std::size_t i = 0; i < apps->size(); ++i) {
        auto app = AppInfo::decode((*apps)[i], "apps[" + std::to_string(i) + "]");
        if (!app)
            return std::unexpected(app.error());
        list.apps.push_back(std::move(*app));
    }
    return list;
}

std::expected<AppList, foundation::NSError> AppList::decodeJSON(std::string_view data)
{
    auto json = foundation::parseJSON(data);
    if (!json)
        return std::unexpected(decodingError(kReadCorrupt, "it is not JSON (" + json.error().localizedDescription() + ")"));
    return decode(*json);
}

nlohmann::json AppList::encode() const
{
    nlohmann::json apps_ = nlohmann::json::array();
    for (const auto& app : apps)
        apps_.push_back(app.encode());
    return nlohmann::json{{"version", version}, {"apps", std::move(apps_)}};
}

} // namespace kykit
