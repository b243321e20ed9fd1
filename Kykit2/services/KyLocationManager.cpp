/*
 * Wraps the platform location manager and acts as its own delegate. requestPermission stores the
 * caller's completion and handler, then either answers at once from the current status or asks the
 * platform and leaves the answer to locationManagerDidChangeAuthorization. Every field access goes
 * through m_fieldsMutex. Completions and handlers are copied or taken out under it and called only
 * after it is released.
 */
#include "Kykit2/services/KyLocationManager.h"

#include <utility>

#include "Kykit2/services/VersionNumber.h"
#include "platform/uikit/UIDevice.h"

namespace kykit {

using corelocation::CLAuthorizationStatus;

namespace {

enum class Answer { waiting, refused, granted };

// Every value but the three named ones counts as authorised, so that a status a later system adds
// does not lock the user out.
Answer answerFor(CLAuthorizationStatus status)
{
    switch (status) {
    case CLAuthorizationStatus::notDetermined:
        return Answer::waiting;
    case CLAuthorizationStatus::restricted:
    case CLAuthorizationStatus::denied:
        return Answer::refused;
    default:
        return Answer::granted;
    }
}

// A system version that cannot be parsed counts as older than 14.
bool systemIsAtLeast14()
{
    auto version = VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    return version && *version >= VersionNumber{14, 0, 0};
}

} // namespace

KyLocationManager::KyLocationManager(std::shared_ptr<corelocation::LocationSource> source)
    : CLLocationManager(std::move(source))
{
}

std::shared_ptr<KyLocationManager> KyLocationManager::create(std::shared_ptr<corelocation::LocationSource> source)
{
    auto manager = std::make_shared<KyLocationManager>(std::move(source));
    // The delegate is set here, after make_shared, because it needs a shared pointer to the
    // manager itself, which the constructor cannot have yet.
    manager->setDelegate(std::static_pointer_cast<corelocation::CLLocationManagerDelegate>(manager));
    return manager;
}

KyLocationManager::PermissionCompletion KyLocationManager::permissionCompletion() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_permissionCompletion;
}

void KyLocationManager::setPermissionCompletion(PermissionCompletion completion)
{
    std::lock_guard lock(m_fieldsMutex);
    m_permissionCompletion = std::move(completion);
}

KyLocationManager::LocationHandler KyLocationManager::locationHandler() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_locationHandler;
}

void KyLocationManager::setLocationHandler(LocationHandler handler)
{
    std::lock_guard lock(m_fieldsMutex);
    m_locationHandler = std::move(handler);
}

std::optional<corelocation::CLLocation> KyLocationManager::latestLocation() const
{
    std::lock_guard lock(m_fieldsMutex);
    return m_latestLocation;
}

void KyLocationManager::setLatestLocation(std::optional<corelocation::CLLocation> location)
{
    std::lock_guard lock(m_fieldsMutex);
    m_latestLocation = std::move(location);
}

// The slot is cleared in the same locked step, so a completion reachable from both
// requestPermission and the authorisation callback runs once.
KyLocationManager::PermissionCompletion KyLocationManager::takeCompletion()
{
    std::lock_guard lock(m_fieldsMutex);
    return std::exchange(m_permissionCompletion, nullptr);
}

void KyLocationManager::requestPermission(LocationUsageRequest usage, PermissionCompletion completion, LocationHandler handler)
{
    {
        std::lock_guard lock(m_fieldsMutex);
        // A new request replaces any completion still waiting, and that older completion is then
        // never called.
        m_permissionCompletion = std::move(completion);
        m_locationHandler = std::move(handler);
    }
    // Example: on version 14.2 the instance status is used; on 13.7, or on a version that cannot
    // be parsed, the class-level status is used.
    auto status = systemIsAtLeast14() ? authorizationStatus() : classAuthorizationStatus();
    switch (answerFor(status)) {
    case Answer::waiting:
        if (usage == LocationUsageRequest::always)
            requestAlwaysAuthorization();
        else
            requestWhenInUseAuthorization();
        return;
    case Answer::refused:
        if (auto c = takeCompletion())
            c(false);
        return;
    case Answer::granted:
        // Updates start from the authorisation callback, which the platform sends on its own.
        if (auto c = takeCompletion())
            c(true);
        return;
    }
}

void KyLocationManager::locationManagerDidChangeAuthorization(corelocation::CLLocationManager&, CLAuthorizationStatus status)
{
    switch (answerFor(status)) {
    // An undetermined status leaves the completion stored for a later callback.
    case Answer::waiting:
        return;
    case Answer::refused:
        // Updates stop on refusal, so no further locations arrive once permission is withdrawn.
        stopUpdatingLocation();
        if (auto c = takeCompletion())
            c(false);
        return;
    case Answer::granted:
        startUpdatingLocation();
        if (auto c = takeCompletion())
            c(true);
        return;
    }
}

void KyLocationManager::locationManagerDidUpdateLocations(corelocation::CLLocationManager&,
    const std::vector<corelocation::CLLocation>& locations)
{
    LocationHandler handler;
    {
        std::lock_guard lock(m_fieldsMutex);
        // Only the last location of a batch is kept. An empty batch clears the remembered position
        // instead of keeping the old one.
        m_latestLocation = locations.empty() ? std::nullopt : std::optional(locations.back());
        handler = m_locationHandler;
    }
    // The handler runs as a copy outside the lock, so it may itself call setLocationHandler or
    // latestLocation.
    if (handler)
        handler(locations);
}

} // namespace kykit
