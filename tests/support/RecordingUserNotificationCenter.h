#pragma once
// A notification centre for tests (services::UNUserNotificationCenter::setCurrent): records what
// it was asked to show and every authorisation request, and answers authorisation as told
// (granted at first). The delegate, the categories and delivery are the platform centre's own.
// Any thread.

#include <expected>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/services/UserNotificationCenter.h"

namespace testing_support {

class RecordingUserNotificationCenter : public services::UNUserNotificationCenter {
public:
    struct Shown {
        services::UNNotification notification;
        services::UNNotificationPresentationOptions options = 0;
    };
    void requestAuthorization(services::UNAuthorizationOptions options, AuthorizationCompletion completion) override;
    // The next authorisation answers: granted or an error.
    void setAuthorizationAnswer(bool granted, std::optional<foundation::NSError> error = std::nullopt);
    std::vector<services::UNAuthorizationOptions> authorizationRequests() const;
    std::vector<Shown> shown() const;

protected:
    void show(const services::UNNotification& notification, services::UNNotificationPresentationOptions options,
        ShowCompletion completion) override;

private:
    mutable std::mutex m_mutex;
    bool m_granted = true;
    std::optional<foundation::NSError> m_error;
    std::vector<services::UNAuthorizationOptions> m_requests;
    std::vector<Shown> m_shown;
};

} // namespace testing_support
