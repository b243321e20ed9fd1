/*
 * Sets up the app's notification handling. Constructing the shared object registers the category
 * and its two localised actions. registerForNotifications makes it the delegate and asks for
 * authorisation and remote registration. The two delegate callbacks choose how a foreground
 * notification is presented and act on the user's response. A response passes from didReceive to
 * handleNotification, which filters by action, payload key and scheme before opening the address.
 */
#include "Kykit2/services/Pusher.h"

#include <algorithm>
#include <cctype>

#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/VersionNumber.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/URL.h"
#include "platform/services/RemoteNotifications.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

} // namespace

const std::shared_ptr<Pusher>& Pusher::shared()
{
    // The object is held by a shared_ptr so that weak_from_this in registerForNotifications refers
    // to a live owner.
    static const foundation::NoDestructor<std::shared_ptr<Pusher>> pusher(std::make_shared<Pusher>());
    return *pusher;
}

Pusher::Pusher()
{
    const auto& bundle = *foundation::Bundle::main();
    // Button titles come from the main bundle, falling back to its English table and then to the
    // key itself.
    services::UNNotificationAction findOutMore{kFindOutMore, localizedString("Find out more", std::nullopt, bundle), 0};
    services::UNNotificationAction notInterested{kNotInterested, localizedString("I'm not interested", std::nullopt, bundle), 0};
    services::UNNotificationCategory category{kCategoryIdentifier, {findOutMore, notInterested}, {},
        services::UNNotificationCategoryOption::customDismissAction};
    services::UNUserNotificationCenter::current()->setNotificationCategories({category});
}

void Pusher::registerForNotifications(services::UNAuthorizationOptions options)
{
    auto center = services::UNUserNotificationCenter::current();
    // The centre gets a weak reference, so it does not keep the delegate alive.
    center->setDelegate(weak_from_this());
    center->requestAuthorization(options, [](bool, const std::optional<foundation::NSError>&) {});
    services::RemoteNotifications::registerForRemoteNotifications();
}

services::UNNotificationPresentationOptions Pusher::foregroundPresentationOptions()
{
    using namespace services::UNNotificationPresentationOption;
    // A system version that cannot be parsed gives no value and falls through to the newer
    // options.
    auto version = VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    if (version && version->major < 14)
        return sound | badge;
    return banner | sound | badge;
}

void Pusher::willPresent(services::UNUserNotificationCenter&, const services::UNNotification&,
    const std::function<void(services::UNNotificationPresentationOptions)>& completion)
{
    completion(foregroundPresentationOptions());
}

void Pusher::didReceive(services::UNUserNotificationCenter&, const services::UNNotificationResponse& response,
    const std::function<void()>& completion)
{
    handleNotification(response.notification.request.content.userInfo, response.actionIdentifier);
    completion();
}

void Pusher::handleNotification(const foundation::Dictionary& userInfo, const std::string& actionIdentifier)
{
    foundation::printLine(foundation::describe(foundation::PropertyList(userInfo)));
    // Only a plain tap and "Find out more" go on; "notInterested" or a dismissal returns here.
    if (actionIdentifier != services::UNNotificationDefaultActionIdentifier && actionIdentifier != kFindOutMore)
        return;
    auto value = userInfo.find(kURLKey);
    // A missing "url" key, or a value that is not text, opens nothing.
    if (value == userInfo.end() || !value->second.text())
        return;
    auto url = foundation::URL::parse(*value->second.text());
    if (!url)
        return;
    if (!url->isHTTPSWithHost()) {
        logInfo("A notification's address was not opened: only https addresses are", Logs::app());
        return;
    }
    uikit::UIApplication::shared().open(*url);
}

} // namespace kykit
