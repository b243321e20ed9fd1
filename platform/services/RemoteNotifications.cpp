#include "platform/services/RemoteNotifications.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

namespace {

std::atomic<std::size_t> g_registrations{0};

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Notifications");
    return *log;
}

foundation::NSError payloadError(std::string message)
{
    return foundation::NSError::withDescription("Notifications", 2, "Refused a remote payload: " + std::move(message));
}

} // namespace

void RemoteNotifications::registerForRemoteNotifications()
{
    ++g_registrations;
    foundation::writeLog(log(), foundation::OSLogType::default_,
        "Registered for remote notifications; this platform has no push service, so no device token will come");
}

std::size_t RemoteNotifications::registrationCount()
{
    return g_registrations;
}

std::expected<UNNotification, foundation::NSError> RemoteNotifications::notificationFromPayload(std::string_view json)
{
    auto parsed = foundation::parseJSON(json);
    if (!parsed)
        return std::unexpected(payloadError(parsed.error().localizedDescription()));
    if (!parsed->is_object())
        return std::unexpected(payloadError("the payload is not a JSON object"));
    UNNotification notification;
    notification.date = foundation::Date::now();
    notification.request.identifier = foundation::newUUIDString();
    if (auto info = foundation::propertyListFromJSON(*parsed); info && info->dictionary())
        notification.request.content.userInfo = *info->dictionary();
    if (auto aps = parsed->find("aps"); aps != parsed->end()) {
        if (!aps->is_object())
            return std::unexpected(payloadError("\"aps\" is not an object"));
        if (auto alert = aps->find("alert"); alert != aps->end()) {
            if (alert->is_string()) {
                notification.request.content.body = alert->get<std::string>();
            } else if (alert->is_object()) {
                if (auto title = alert->find("title"); title != alert->end() && title->is_string())
                    notification.request.content.title = title->get<std::string>();
                if (auto body = alert->find("body"); body != alert->end() && body->is_string())
                    notification.request.content.body = body->get<std::string>();
            }
        }
        if (auto category = aps->find("category"); category != aps->end() && category->is_string())
            notification.request.content.categoryIdentifier = category->get<std::string>();
    }
    return notification;
}

std::expected<void, foundation::NSError> RemoteNotifications::handIn(std::string_view json, UNUserNotificationCenter& center)
{
    auto notification = notificationFromPayload(json);
    if (!notification)
        return std::unexpected(notification.error());
    center.deliver(*notification);
    return {};
}

std::filesystem::path RemoteNotifications::handInFolder()
{
    return foundation::Paths::stateHome() / foundation::Paths::kBundleIdentifier / "remote-notifications";
}

std::size_t RemoteNotifications::deliverHandedInPayloads(UNUserNotificationCenter& center)
{
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(handInFolder(), ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::size_t delivered = 0;
    for (const auto& file : files) {
        auto text = foundation::readSettingsFile(file);
        auto result = text ? handIn(*text, center) : std::unexpected(text.error());
        if (result) {
            std::filesystem::remove(file, ec);
            ++delivered;
            continue;
        }
        foundation::writeLog(log(), foundation::OSLogType::error, file.filename().string() + ": " + result.error().localizedDescription());
        auto refused = file;
        refused += ".refused";
        std::filesystem::rename(file, refused, ec);
    }
    return delivered;
}

} // namespace services
