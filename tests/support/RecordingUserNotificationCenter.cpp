/*
 * Records authorisation requests and shown notifications under one mutex. Authorisation answers
 * with the stored flag and error, and showing completes at once with an empty result.
 */
#include "support/RecordingUserNotificationCenter.h"

namespace testing_support {

void RecordingUserNotificationCenter::requestAuthorization(services::UNAuthorizationOptions options, AuthorizationCompletion completion)
{
    bool granted;
    std::optional<foundation::NSError> error;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(options);
        granted = m_granted;
        error = m_error;
    }
    // An error wins over the flag: with an error set, the completion gets false whatever granted
    // was set to. It runs outside the lock, on the caller's thread.
    if (completion)
        completion(error ? false : granted, error);
}

void RecordingUserNotificationCenter::setAuthorizationAnswer(bool granted, std::optional<foundation::NSError> error)
{
    std::lock_guard lock(m_mutex);
    m_granted = granted;
    m_error = std::move(error);
}

std::vector<services::UNAuthorizationOptions> RecordingUserNotificationCenter::authorizationRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordingUserNotificationCenter::Shown> RecordingUserNotificationCenter::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void RecordingUserNotificationCenter::show(const services::UNNotification& notification,
    services::UNNotificationPresentationOptions options, ShowCompletion completion)
{
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({notification, options});
    }
    // Completion runs synchronously, right after the record is stored.
    completion({});
}

} // namespace testing_support
