#pragma once
// Everything that points at the application store: links to an application's page and to the
// maker's developer page (tagged with the maker's affiliate and provider tokens and a campaign),
// the write-review page, and the in-app review prompt, asked for after a delay. A request counts as
// a rating from the moment it is made: the application version and the date are stored at once
// ("lastRatedVersion", "lastRatedOn"), whether or not a prompt is ever shown.
//
// Main thread: the rating state is read and written without a lock by its callers, who all use
// the main thread; the delayed prompt runs on the main queue. Links are built unescaped from the
// program's own configuration.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ReviewRequester.h"

namespace kykit {

class AppStore {
public:
    // The store's web host, reached over https.
    static constexpr const char* kStoreHost = "https://apps.vantrel.com";
    // The maker's tokens and developer identifier in the store.
    static constexpr const char* kAffiliateToken = "1l3vpXj";
    static constexpr const char* kProviderToken = "118207458";
    static constexpr const char* kDeveloperId = "1451207734";

    static constexpr const char* kLastRatedVersionKey = "lastRatedVersion";
    static constexpr const char* kLastRatedOnKey = "lastRatedOn";

    // Campaigns in use.
    static constexpr const char* kCampaignShare = "inapp-share";
    static constexpr const char* kCampaignSettingsBanner = "settings-app-banner";
    static constexpr const char* kCampaignSettings = "ky-settings";
    static constexpr const char* kCampaignAbout = "ky-about";

    // Made on first use with the maker's values and the standard user defaults.
    static AppStore& shared();

    AppStore(std::string affiliateToken, std::string providerToken, std::string developerId,
        std::shared_ptr<foundation::UserDefaults> userDefaults);
    virtual ~AppStore() = default;

    const std::shared_ptr<foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }
    const std::string& affiliateToken() const { return m_affiliateToken; }
    const std::string& providerToken() const { return m_providerToken; }
    const std::string& developerId() const { return m_developerId; }

    // <host>/app/id<appId>?at=<affiliate>&pt=<provider>&ct=<campaign>, unchecked.
    virtual std::string appLink(const std::string& appId, const std::string& campaign) const;
    // The link as a URL; an unparsable link is a programming error and stops the program.
    virtual foundation::URL appURL(const std::string& appId, const std::string& campaign) const;
    // <host>/developer/id<developerId>?at=...&pt=...&ct=<campaign>.
    virtual foundation::URL developerURL(const std::string& campaign) const;

    // Stores the version and date at once, and asks for the prompt on the main queue `delay`
    // seconds later (in `scene` on systems from 14 on, without one before).
    virtual void requestReview(const std::optional<services::WindowScene>& scene, double delay);
    // requestReview(no scene, 1 s) when never rated; nothing otherwise.
    virtual void requestReviewIfNeverRated();
    virtual bool hasNeverRated() const;
    // Forgets the rating: both keys are removed.
    virtual void resetRating();

    virtual std::optional<foundation::Date> lastRatedOn() const { return m_lastRatedOn; }
    // Stores the date under "lastRatedOn" (none removes it), then keeps it.
    virtual void setLastRatedOn(std::optional<foundation::Date> date);

    // Opens <host>/app/id<appId>?action=write-review (UIApplication::open: a failure is shown to
    // the person); the completion gets whether it was opened, on the main queue. Main thread.
    static void writeReview(const std::string& appId, std::function<void(bool)> completion = nullptr);
    static std::string writeReviewLink(const std::string& appId);

private:
    std::shared_ptr<foundation::UserDefaults> m_userDefaults;
    std::string m_affiliateToken;
    std::string m_providerToken;
    std::string m_developerId;
    std::optional<foundation::Date> m_lastRatedOn;
};

} // namespace kykit
