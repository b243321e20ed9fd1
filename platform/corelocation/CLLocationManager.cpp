/*
 * Forwards permission and update requests to a location source and relays its reports to a weakly
 * held delegate, keeping the last position seen. Registration with the source happens on the first
 * setDelegate, through shared_from_this, so the manager must already be owned by a shared pointer
 * then.
 */
#include "platform/corelocation/CLLocationManager.h"

namespace corelocation {

CLLocationManager::CLLocationManager(std::shared_ptr<LocationSource> source)
    : m_source(source ? std::move(source) : LocationSource::current())
{
}

CLLocationManager::~CLLocationManager()
{
    m_source->detach(this);
}

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void CLLocationManager::setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate)
{
    bool attach = false;
    {
        std::lock_guard lock(m_mutex);
        m_delegate = std::move(delegate);
        // The flag flips under the lock, so only the first delegate set ever attaches.
        attach = !m_attached;
        m_attached = true;
    }
    // Attached after the lock is released, since the source's status report calls back into
    // delegate(), which takes the same mutex.
    if (attach)
        m_source->attach(shared_from_this());
}

CLAuthorizationStatus CLLocationManager::authorizationStatus() const
{
    return m_source->authorizationStatus();
}

CLAuthorizationStatus CLLocationManager::classAuthorizationStatus()
{
    return LocationSource::current()->authorizationStatus();
}

void CLLocationManager::requestWhenInUseAuthorization()
{
    m_source->requestAuthorization(CLAuthorizationRequest::whenInUse);
}

void CLLocationManager::requestAlwaysAuthorization()
{
    m_source->requestAuthorization(CLAuthorizationRequest::always);
}

void CLLocationManager::startUpdatingLocation()
{
    m_source->startUpdatingLocation(this);
}

void CLLocationManager::stopUpdatingLocation()
{
    m_source->stopUpdatingLocation(this);
}

std::optional<CLLocation> CLLocationManager::location() const
{
    std::lock_guard lock(m_mutex);
    return m_location;
}

void CLLocationManager::sourceDidChangeAuthorization(CLAuthorizationStatus status)
{
    // A delegate already destroyed makes the report a no-op.
    if (auto d = delegate())
        d->locationManagerDidChangeAuthorization(*this, status);
}

void CLLocationManager::sourceDidUpdateLocations(const std::vector<CLLocation>& locations)
{
    {
        std::lock_guard lock(m_mutex);
        // An empty report keeps the previous position; otherwise the last element is taken as the
        // latest.
        if (!locations.empty())
            m_location = locations.back();
    }
    // Called with no lock held, so the delegate may call back into the manager.
    if (auto d = delegate())
        d->locationManagerDidUpdateLocations(*this, locations);
}

} // namespace corelocation
