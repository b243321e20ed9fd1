/*
 * Builds store links from the held tokens and developer id, and keeps the rating state in the
 * given user defaults. The constructor loads the last rating date once, and after that only
 * setLastRatedOn changes it, writing storage and memory together. requestReview queues the prompt
 * and records the version and date at once, so hasNeverRated turns false right after the request.
 * Links pass through fixedURL, which stops the program on a link that does not parse.
 */
#include "Kykit2/services/AppStore.h"

#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "Kykit2/services/VersionNumber.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

// Links come from the program's own configuration; one that does not parse is a programming error.
foundation::URL fixedURL(const std::string& link)
{
    auto url = foundation::URL::parse(link);
    if (!url)
        foundation::fatalError();
    return *url;
}

bool systemHasScenes()
{
    // A system version that does not read counts as having scenes; otherwise the major must be 14
    // or more. Example: "13.7" gives false, so the prompt goes without a scene.
    auto version = VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    return !version || version->major >= 14;
}

} // namespace

AppStore& AppStore::shared()
{
    // Made on first use and never destroyed, so the reference stays valid through exit.
    static foundation::NoDestructor<AppStore> store(kAffiliateToken, kProviderToken, kDeveloperId, foundation::UserDefaults::standard());
    return *store;
}

AppStore::AppStore(std::string affiliateToken, std::string providerToken, std::string developerId,
    std::shared_ptr<foundation::UserDefaults> userDefaults)
    : m_userDefaults(std::move(userDefaults))
    , m_affiliateToken(std::move(affiliateToken))
    , m_providerToken(std::move(providerToken))
    , m_developerId(std::move(developerId))
{
    // The stored date is read only here; later changes reach memory through setLastRatedOn.
    auto stored = m_userDefaults->object(kLastRatedOnKey);
    if (stored)
        m_lastRatedOn = stored->date();
}

std::string AppStore::appLink(const std::string& appId, const std::string& campaign) const
{
    return std::string(kStoreHost) + "/app/id" + appId + "?at=" + m_affiliateToken + "&pt=" + m_providerToken + "&ct=" + campaign;
}

foundation::URL AppStore::appURL(const std::string& appId, const std::string& campaign) const
{
    return fixedURL(appLink(appId, campaign));
}

foundation::URL AppStore::developerURL(const std::string& campaign) const
{
    return fixedURL(std::string(kStoreHost) + "/developer/id" + m_developerId + "?at=" + m_affiliateToken + "&pt="
        + m_providerToken + "&ct=" + campaign);
}

void AppStore::requestReview(const std::optional<services::WindowScene>& scene, double delay)
{
    // The scene is captured by value, and the requester and the system version are looked up when
    // the block fires, not when it is queued.
    foundation::DispatchQueue::main()->asyncAfter(delay, [scene] {
        auto requester = services::ReviewRequester::current();
        requester->requestReview(scene && systemHasScenes() ? scene : std::nullopt);
    });
    // Stored before the delay has passed, so a prompt that never shows still counts as a rating.
    m_userDefaults->set(kLastRatedVersionKey, foundation::PropertyList(version(*foundation::Bundle::main())));
    setLastRatedOn(foundation::Date::now());
}

void AppStore::requestReviewIfNeverRated()
{
    // Only the in-memory date decides, so a rating recorded by another instance after construction
    // is not seen.
    if (!lastRatedOn())
        requestReview(std::nullopt, 1.0);
}

bool AppStore::hasNeverRated() const
{
    return !lastRatedOn();
}

void AppStore::resetRating()
{
    m_userDefaults->removeObject(kLastRatedVersionKey);
    setLastRatedOn(std::nullopt);
}

void AppStore::setLastRatedOn(std::optional<foundation::Date> date)
{
    // Storage is written first and memory after, so lastRatedOn never reports a date that was not
    // stored.
    if (date)
        m_userDefaults->set(kLastRatedOnKey, foundation::PropertyList(*date));
    else
        m_userDefaults->removeObject(kLastRatedOnKey);
    m_lastRatedOn = date;
}

std::string AppStore::writeReviewLink(const std::string& appId)
{
    // Unlike appLink, this link carries no tokens or campaign.
    return std::string(kStoreHost) + "/app/id" + appId + "?action=write-review";
}

void AppStore::writeReview(const std::string& appId, std::function<void(bool)> completion)
{
    uikit::UIApplication::shared().open(fixedURL(writeReviewLink(appId)), std::move(completion));
}

} // namespace kykit
