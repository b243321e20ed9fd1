#include "platform/corelocation/LocationSource.h"

#include <algorithm>

#include "platform/corelocation/SystemLocationSource.h"
#include "platform/foundation/NoDestructor.h"

namespace corelocation {

namespace {

struct CurrentSource {
    std::mutex mutex;
    std::shared_ptr<LocationSource> source;
};

CurrentSource& currentSource()
{
    // Never destroyed: managers may outlive statics.
    static foundation::NoDestructor<CurrentSource> c;
    return *c;
}

} // namespace

std::shared_ptr<LocationSource> LocationSource::current()
{
    auto& c = currentSource();
    std::lock_guard lock(c.mutex);
    if (!c.source)
        c.source = std::make_shared<SystemLocationSource>();
    return c.source;
}

void LocationSource::setCurrent(std::shared_ptr<LocationSource> source)
{
    auto& c = currentSource();
    std::lock_guard lock(c.mutex);
    c.source = std::move(source);
}

void LocationSource::attach(const std::shared_ptr<LocationSourceClient>& client)
{
    if (!client)
        return;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.address == client.get(); });
        if (it != m_entries.end())
            return;
        m_entries.push_back(Entry{client, client.get(), false});
    }
    didAttach(client);
}

void LocationSource::detach(const LocationSourceClient* client)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.address == client; });
}

void LocationSource::startUpdatingLocation(const LocationSourceClient* client)
{
    std::shared_ptr<LocationSourceClient> started;
    {
        std::lock_guard lock(m_mutex);
        for (auto& e : m_entries) {
            if (e.address == client && !e.updating) {
                e.updating = true;
                started = e.client.lock();
            }
        }
    }
    if (started)
        didStartUpdating(started);
}

void LocationSource::stopUpdatingLocation(const LocationSourceClient* client)
{
    std::lock_guard lock(m_mutex);
    for (auto& e : m_entries) {
        if (e.address == client)
            e.updating = false;
    }
}

bool LocationSource::isUpdating(const LocationSourceClient* client) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.address == client && e.updating; });
}

std::vector<std::shared_ptr<LocationSourceClient>> LocationSource::clients() const
{
    std::vector<std::shared_ptr<LocationSourceClient>> result;
    std::lock_guard lock(m_mutex);
    for (auto& e : m_entries) {
        if (auto c = e.client.lock())
            result.push_back(std::move(c));
    }
    return result;
}

std::vector<std::shared_ptr<LocationSourceClient>> LocationSource::updatingClients() const
{
    std::vector<std::shared_ptr<LocationSourceClient>> result;
    std::lock_guard lock(m_mutex);
    for (auto& e : m_entries) {
        if (!e.updating)
            continue;
        if (auto c = e.client.lock())
            result.push_back(std::move(c));
    }
    return result;
}

void LocationSource::reportAuthorization(CLAuthorizationStatus status) const
{
    for (auto& c : clients())
        c->sourceDidChangeAuthorization(status);
}

void LocationSource::reportLocations(const std::vector<CLLocation>& locations) const
{
    for (auto& c : updatingClients())
        c->sourceDidUpdateLocations(locations);
}

} // namespace corelocation
