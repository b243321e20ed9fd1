/*
 * Keeps the centre in force in a process-wide replaceable slot and builds the D-Bus desktop centre
 * on first use; when that fails, it builds a centre whose every show fails with the creation
 * error. An added request is posted to the main queue. On arrival, deliver asks the delegate, and
 * only answers with banner, alert or list reach show, whose failures are logged.
 */
#include "platform/services/UserNotificationCenter.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/services/DBusUserNotificationCenter.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace services {

namespace {

const foundation::OSLog& log()
{
    // Never destroyed, so code running during exit can still log; the static is initialised once
    // even when threads race.
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Notifications");
    return *log;
}

// Where no desktop centre can be had: every notification fails to show with the reason.
class UnavailableUserNotificationCenter : public UNUserNotificationCenter {
public:
    explicit UnavailableUserNotificationCenter(foundation::NSError reason) : m_reason(std::move(reason)) {}

protected:
    void show(const UNNotification&, UNNotificationPresentationOptions, ShowCompletion completion) override
    {
        completion(std::unexpected(m_reason));
    }

private:
    foundation::NSError m_reason;
};

foundation::ReplaceableSlot<UNUserNotificationCenter>& currentCenter()
{
    static foundation::NoDestructor<foundation::ReplaceableSlot<UNUserNotificationCenter>> slot;
    return *slot;
}

// A failure is logged once here; afterwards each show reports that same error, which deliver's
// completion logs again.
std::shared_ptr<UNUserNotificationCenter> makeDesktopCenter()
{
    auto desktop = DBusUserNotificationCenter::create();
    if (desktop)
        return *desktop;
    foundation::writeLog(log(), foundation::OSLogType::error,
        "Notifications are unavailable: " + desktop.error().localizedDescription());
    return std::make_shared<UnavailableUserNotificationCenter>(desktop.error());
}

// Any one of these bits makes a notification visible: an answer of sound|badge, 2|1 = 3, ANDed
// with 16|4|8 = 28 gives 0, so nothing is shown.
constexpr UNNotificationPresentationOptions kVisible =
    UNNotificationPresentationOption::banner | UNNotificationPresentationOption::alert | UNNotificationPresentationOption::list;

} // namespace

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::current()
{
    return currentCenter().current(makeDesktopCenter);
}

void UNUserNotificationCenter::setCurrent(std::shared_ptr<UNUserNotificationCenter> center)
{
    currentCenter().replace(std::move(center));
}

void UNUserNotificationCenter::setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void UNUserNotificationCenter::setNotificationCategories(std::vector<UNNotificationCategory> categories)
{
    std::lock_guard lock(m_mutex);
    m_categories = std::move(categories);
}

std::vector<UNNotificationCategory> UNUserNotificationCenter::notificationCategories() const
{
    std::lock_guard lock(m_mutex);
    return m_categories;
}

std::optional<UNNotificationCategory> UNUserNotificationCenter::category(const std::string& identifier) const
{
    std::lock_guard lock(m_mutex);
    // With duplicate identifiers the first category in the list wins; the copy returned is taken
    // under the lock.
    auto it = std::find_if(m_categories.begin(), m_categories.end(), [&](const auto& c) { return c.identifier == identifier; });
    return it == m_categories.end() ? std::nullopt : std::optional(*it);
}

void UNUserNotificationCenter::requestAuthorization(UNAuthorizationOptions, AuthorizationCompletion completion)
{
    // A non-empty error text wins over the authorised setting and answers false; with no
    // completion the call does nothing visible.
    auto failure = foundation::PlatformSettings::get(notification_settings::kAuthorizationError);
    if (!completion)
        return;
    if (!failure.empty())
        completion(false, foundation::NSError::withDescription("UNErrorDomain", 1, failure));
    else
        completion(foundation::PlatformSettings::get(notification_settings::kAuthorized), std::nullopt);
}

void UNUserNotificationCenter::add(const UNNotificationRequest& request, std::function<void(const std::optional<foundation::NSError>&)> completion)
{
    // With no trigger, or an interval of zero or less, the notification is posted at once; an
    // interval of 5 goes through asyncAfter(5). The date is taken on arrival.
    double delay = request.trigger ? request.trigger->timeInterval : 0;
    // Holds the centre weakly: if it is released before arrival, the notification is dropped
    // without a word.
    auto arrive = [weak = weak_from_this(), request] {
        if (auto self = weak.lock())
            self->deliver(UNNotification{request, foundation::Date::now()});
    };
    if (delay > 0)
        foundation::DispatchQueue::main()->asyncAfter(delay, arrive);
    else
        foundation::DispatchQueue::main()->async(arrive);
    if (completion)
        completion(std::nullopt);
}

void UNUserNotificationCenter::deliver(const UNNotification& notification)
{
    auto target = delegate();
    if (!target)
        return;
    // Capturing shared_from_this keeps the centre alive until the delegate answers, and needs the
    // centre to be owned by a shared_ptr.
    target->willPresent(*this, notification, [self = shared_from_this(), notification](UNNotificationPresentationOptions options) {
        if (!(options & kVisible))
            return;
        self->show(notification, options, [](std::expected<void, foundation::NSError> shown) {
            if (!shown)
                foundation::writeLog(log(), foundation::OSLogType::error, "Could not show a notification: " + shown.error().localizedDescription());
        });
    });
}

void UNUserNotificationCenter::respond(const UNNotificationResponse& response, std::function<void()> completion)
{
    auto target = delegate();
    bool heard = target != nullptr;
    // A dismissal is heard only when the notification's category exists and has
    // customDismissAction; an unknown category drops it.
    if (heard && response.actionIdentifier == UNNotificationDismissActionIdentifier) {
        auto kind = category(response.notification.request.content.categoryIdentifier);
        heard = kind && (kind->options & UNNotificationCategoryOption::customDismissAction);
    }
    if (!heard) {
        if (completion)
            completion();
        return;
    }
    // The delegate always gets a callable, so a null completion is tested here rather than passed
    // on.
    target->didReceive(*this, response, [completion] {
        if (completion)
            completion();
    });
}

} // namespace services
