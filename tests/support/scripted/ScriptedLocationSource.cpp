/*
 * Keeps the scripted status and the ordered log of permission requests behind one mutex, so a test
 * thread can read them while clients call in. The report methods, called at the end of
 * sendAuthorization and sendLocations, run after any lock here has been released.
 */
#include "support/scripted/ScriptedLocationSource.h"

namespace testing_support {

corelocation::CLAuthorizationStatus ScriptedLocationSource::authorizationStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void ScriptedLocationSource::requestAuthorization(corelocation::CLAuthorizationRequest kind)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(kind);
}

std::vector<corelocation::CLAuthorizationRequest> ScriptedLocationSource::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedLocationSource::setStatus(corelocation::CLAuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void ScriptedLocationSource::sendAuthorization(corelocation::CLAuthorizationStatus status)
{
    // The status is stored before the report, so a client that calls authorizationStatus while
    // handling it already sees the new value.
    setStatus(status);
    reportAuthorization(status);
}

void ScriptedLocationSource::sendLocations(const std::vector<corelocation::CLLocation>& locations)
{
    reportLocations(locations);
}

} // namespace testing_support
