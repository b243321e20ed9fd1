/*
 * Keeps each source's list of clients and the process-wide source. Each entry pairs a weak
 * reference with the client's raw address. That lets detach, start and stop, which take bare
 * pointers, find the entry, and an entry whose client has died stays until it is detached while
 * the snapshots skip it. The lock is held only to read or change entries; hooks and reports run
 * after it is released, so a client or subclass may call back into the source.
 */
#include "platform/corelocation/LocationSource.h"

#include <algorithm>

#include "platform/corelocation/SystemLocationSource.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace corelocation {

namespace {

foundation::ReplaceableSlot<LocationSource>& currentSource()
{
    // Never destroyed, so a source that is reached during process exit is still there.
    static foundation::NoDestructor<foundation::ReplaceableSlot<LocationSource>> slot;
    return *slot;
}

} // namespace

std::shared_ptr<LocationSource> LocationSource::current()
{
    // The lambda builds the system source for the slot to use when no source is installed.
    return currentSource().current([] { return std::make_shared<SystemLocationSource>(); });
}

void LocationSource::setCurrent(std::shared_ptr<LocationSource> source)
{
    currentSource().replace(std::move(source));
}

void LocationSource::attach(const std::shared_ptr<LocationSourceClient>& client)
{
    if (!client)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Matching by address makes a second attach of the same client return here without running
        // didAttach again.
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.address == client.get(); });
        if (it != m_entries.end())
            return;
        m_entries.push_back(Entry{client, client.get(), false});
    }
    // Outside the lock, since the mutex is not recursive and the hook may read the client list.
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
            // Only the first start after attach or stop sets the flag and runs the hook; a client
            // already destroyed gets the flag but no hook.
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
    // The snapshot holds strong references, so each client stays alive through its callback even
    // if it detaches meanwhile.
    for (auto& c : clients())
        c->sourceDidChangeAuthorization(status);
}

void LocationSource::reportLocations(const std::vector<CLLocation>& locations) const
{
    for (auto& c : updatingClients())
        c->sourceDidUpdateLocations(locations);
}

} // namespace corelocation
