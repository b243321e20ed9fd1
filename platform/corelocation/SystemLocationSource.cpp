/*
 * Answers a location source's questions from the platform settings and posts every report through
 * the delivery function. Each posted block holds the source weakly and looks it up again when it
 * runs, so state is read at delivery: the status a new client gets, and whether a client still
 * updates. Once a user's answer is settled, it replaces the configured status for the life of the
 * source; until then, the configured status is read again at every question.
 */
#include "platform/corelocation/SystemLocationSource.h"

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace corelocation {

namespace {

const foundation::OSLog& locationLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "Location");
    return *log;
}

void logProblem(const std::string& message)
{
    foundation::writeLog(locationLog(), foundation::OSLogType::error, message);
}

// A missing key, a non-number, NaN and infinity all give no value, so a latitude given as a string
// counts as absent.
std::optional<double> finiteNumber(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

} // namespace

std::weak_ptr<SystemLocationSource> SystemLocationSource::selfWeak()
{
    // The downcast holds because this object is a SystemLocationSource; shared_from_this needs an
    // owning std::shared_ptr to exist already.
    return std::static_pointer_cast<SystemLocationSource>(shared_from_this());
}

SystemLocationSource::SystemLocationSource(Deliver deliver)
    : m_deliver(std::move(deliver))
{
    // Calling an empty std::function throws, so an empty one is replaced by posting to the main
    // queue.
    if (!m_deliver)
        m_deliver = [](std::function<void()> block) { foundation::DispatchQueue::main()->async(std::move(block)); };
}

CLAuthorizationStatus SystemLocationSource::configuredStatus()
{
    auto name = foundation::PlatformSettings::get(location_settings::kAuthorization);
    if (auto status = authorizationStatusNamed(name))
        return *status;
    // Read at every question: say it once per bad text, not at every read. Never destroyed, as a
    // location manager may still ask while the process exits.
    struct Reported {
        std::mutex mutex;
        std::set<std::string> texts;
    };
    static foundation::NoDestructor<Reported> reported;
    {
        std::lock_guard lock(reported->mutex);
        // insert yields false for a text already logged, so a bad value read a hundred times is
        // logged once and always answered with authorizedWhenInUse.
        if (!reported->texts.insert(name).second)
            return CLAuthorizationStatus::authorizedWhenInUse;
    }
    logProblem("Platform setting \u201clocationAuthorization\u201d names no authorisation status (\u201c" + name + "\u201d); using authorizedWhenInUse");
    return CLAuthorizationStatus::authorizedWhenInUse;
}

std::optional<CLLocation> SystemLocationSource::fixedLocation()
{
    auto value = foundation::PlatformSettings::value(location_settings::kFixedLocationKey);
    // An absent or null setting means no position and is not logged; any other value that fails
    // the checks below is logged.
    if (!value || value->is_null())
        return std::nullopt;
    auto latitude = value->is_object() ? finiteNumber(*value, "latitude") : std::nullopt;
    auto longitude = value->is_object() ? finiteNumber(*value, "longitude") : std::nullopt;
    // One bad coordinate drops the whole position, e.g. latitude 91 with a valid longitude.
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180) {
        logProblem("Platform setting \u201cfixedLocation\u201d is not a position (an object with \u201clatitude\u201d in -90...90 and \u201clongitude\u201d in -180...180); no location is reported");
        return std::nullopt;
    }
    CLLocation location;
    location.coordinate = {*latitude, *longitude};
    location.altitude = finiteNumber(*value, "altitude").value_or(0);
    // Vertical accuracy follows whether the key is present: 10 with an altitude key, -1 without
    // one.
    location.verticalAccuracy = value->contains("altitude") ? 10 : -1;
    location.horizontalAccuracy = finiteNumber(*value, "horizontalAccuracy").value_or(5);
    return location;
}

CLAuthorizationStatus SystemLocationSource::authorizationStatus() const
{
    {
        std::lock_guard lock(m_mutex);
        // Once settle has stored the user's answer, it wins over the setting.
        if (m_answered)
            return *m_answered;
    }
    return configuredStatus();
}

void SystemLocationSource::requestAuthorization(CLAuthorizationRequest kind)
{
    if (authorizationStatus() != CLAuthorizationStatus::notDetermined)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_asking)
            return; // one dialog at a time, as on the phone
        m_asking = true;
    }
    // The answer is fixed now from the setting; kind matters only when the answer is granted, with
    // always giving authorizedAlways and anything else authorizedWhenInUse.
    bool granted = foundation::PlatformSettings::get(location_settings::kPermissionAnswer);
    auto answer = !granted ? CLAuthorizationStatus::denied
        : kind == CLAuthorizationRequest::always ? CLAuthorizationStatus::authorizedAlways
                                                 : CLAuthorizationStatus::authorizedWhenInUse;
    // Delivered later through m_deliver; a source destroyed in between settles nothing and reports
    // nothing.
    m_deliver([self = selfWeak(), answer] {
        auto source = self.lock();
        if (!source)
            return;
        source->settle(answer);
    });
}

void SystemLocationSource::settle(CLAuthorizationStatus answer)
{
    {
        std::lock_guard lock(m_mutex);
        // The answer is stored and m_asking cleared before the report, so a client that reads the
        // status from its callback sees the answer.
        m_answered = answer;
        m_asking = false;
    }
    reportAuthorization(answer);
}

void SystemLocationSource::didAttach(const std::shared_ptr<LocationSourceClient>& client)
{
    std::weak_ptr<LocationSourceClient> weak = client;
    m_deliver([self = selfWeak(), weak] {
        auto source = self.lock();
        auto c = weak.lock();
        // The status is read when the block runs, not at attach, so a client gets any answer
        // settled in between.
        if (source && c)
            c->sourceDidChangeAuthorization(source->authorizationStatus());
    });
}

void SystemLocationSource::didStartUpdating(const std::shared_ptr<LocationSourceClient>& client)
{
    // The position is read when updates start; with none, nothing is posted.
    auto location = fixedLocation();
    if (!location)
        return;
    std::weak_ptr<LocationSourceClient> weak = client;
    m_deliver([self = selfWeak(), weak, location = *location]() mutable {
        auto source = self.lock();
        auto c = weak.lock();
        // A client that stopped, detached or died before delivery gets no position, and neither
        // does one whose status is undecided, restricted or denied.
        if (!source || !c || !source->isUpdating(c.get()))
            return;
        auto status = source->authorizationStatus();
        if (status == CLAuthorizationStatus::notDetermined || status == CLAuthorizationStatus::restricted
            || status == CLAuthorizationStatus::denied)
            return;
        location.timestamp = foundation::Date::now();
        c->sourceDidUpdateLocations({location});
    });
}

} // namespace corelocation
