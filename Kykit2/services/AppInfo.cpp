/*
 * Reads and writes the family list as JSON through a JSONReader, whose faults stay in the reader
 * with their path instead of stopping the reads. AppInfo::read fills one record field by field.
 * AppList::decode reads "version" and every "apps" element, then checks the reader once and turns
 * any fault into one NSError. decodeJSON parses the text first and reports a syntax fault with the
 * reader's corrupt-value code. encode writes the reverse and leaves out optional fields that are
 * absent.
 */
#include "Kykit2/services/AppInfo.h"

#include <cmath>

#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONReader.h"

namespace kykit {

namespace {

// Every fault of the list as one error, keeping the reader's code (a missing value, or a value of
// the wrong kind or a document that is not JSON) and its path.
foundation::NSError listError(const foundation::NSError& fault)
{
    return foundation::NSError::withDescription(fault.domain(), fault.code(), "The app list could not be read: " + fault.localizedDescription() + ".");
}

} // namespace

AppInfo AppInfo::read(const foundation::JSONReader& r)
{
    AppInfo app;
    // A record that is not an object gives an empty AppInfo here; whether the list fails then
    // rests on the reader's state, which decode checks.
    if (!r.object())
        return app;
    app.id = r["id"].value<std::string>();
    app.appId = r["appId"].value<std::string>();
    app.oneCharId = r["oneCharId"].value<std::string>();
    app.appStoreId = r["appStoreId"].value<std::string>();
    app.deeplink = r["deeplink"].optionalValue<std::string>();
    app.name = r["name"].value<std::string>();
    app.slogan = r["slogan"].value<std::string>();
    app.iconURL = r["iconURL"].value<std::string>();
    app.bannerURL = r["bannerURL"].value<std::string>();
    app.tint = r["tint"].optionalValue<std::string>();
    app.website = r["website"].value<std::string>();
    // platform is set only when the key is present and not null, so a missing list and an empty
    // one stay distinct. Each element is read as text, and a fault in one stays in the reader.
    if (!r["platform"].isNull()) {
        std::vector<std::string> platforms;
        for (const auto& item : r["platform"].elements())
            platforms.push_back(item.value<std::string>());
        app.platform = std::move(platforms);
    }
    app.minimumOS = r["minimumOS"].optionalValue<std::string>();
    app.minimumModel = r["minimumModel"].optionalValue<std::string>();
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
    foundation::JSONReader r(json);
    AppList list;
    if (r.object()) {
        // A version written as a whole real number ("2.0") is still the integer it means.
        const auto& version = r["version"].json();
        // Example: 2.0 passes (its truncation equals it and it is under the bound) and becomes 2;
        // 2.5 fails the truncation test and goes to the integer read. The bound keeps the cast
        // inside the int64 range.
        if (version.is_number_float() && std::trunc(version.get<double>()) == version.get<double>() && std::abs(version.get<double>()) < 9.0e18)
            list.version = static_cast<std::int64_t>(version.get<double>());
        else
            list.version = r["version"].value<std::int64_t>();
        for (const auto& app : r["apps"].elements())
            list.apps.push_back(AppInfo::read(app));
    }
    // One check after every read: a fault in the version, the array or any record fails the whole
    // list, and the partly read list is dropped.
    if (r.failed())
        return std::unexpected(listError(*r.error()));
    return list;
}

std::expected<AppList, foundation::NSError> AppList::decodeJSON(std::string_view data)
{
    auto json = foundation::parseJSON(data);
    // A parse failure is given the reader's corrupt-value code, so callers see one kind of code
    // for bad text and bad values.
    if (!json)
        return std::unexpected(foundation::NSError::withDescription("NSCocoaErrorDomain", foundation::JSONReader::kValueCorrupt,
            "The app list could not be read: it is not JSON (" + json.error().localizedDescription() + ")."));
    return decode(*json);
}

nlohmann::json AppList::encode() const
{
    nlohmann::json apps_ = nlohmann::json::array();
    for (const auto& app : apps)
        apps_.push_back(app.encode());
    // The version is written as an integer, so a list decoded from "2.0" encodes as 2.
    return nlohmann::json{{"version", version}, {"apps", std::move(apps_)}};
}

} // namespace kykit
