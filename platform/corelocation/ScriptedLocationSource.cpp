/*
 * Records permission requests without answering them, and reports only when a test calls
 * sendAuthorization or sendLocations.
 */
#include "platform/corelocation/ScriptedLocationSource.h"

namespace corelocation {

CLAuthorizationStatus ScriptedLocationSource::authorizationStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void ScriptedLocationSource::requestAuthorization(CLAuthorizationRequest kind)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(kind);
}

std::vector<CLAuthorizationRequest> ScriptedLocationSource::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedLocationSource::setStatus(CLAuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void ScriptedLocationSource::sendAuthorization(CLAuthorizationStatus status)
{
    // The status is stored before the report, so a client that calls authorizationStatus() inside
    // its callback sees the new value.
    setStatus(status);
    reportAuthorization(status);
}

void ScriptedLocationSource::sendLocations(const std::vector<CLLocation>& locations)
{
    reportLocations(locations);
}

} // namespace corelocation
