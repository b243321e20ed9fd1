#pragma once
// Where a location manager's answers come from: the authorisation state, the answer to a
// permission request, and the positions. The manager (CLLocationManager.h) is the only client the
// system uses; tests put a source of their own in its place.
//
// A source keeps its clients weakly and reports to them with no lock held: authorisation changes
// go to every client, positions only to the clients that started updates. On which thread a
// report arrives is the source's own rule, stated with each source.
//
// The process-wide source is the Linux one (SystemLocationSource) unless a test installs another
// with setCurrent; both calls are thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/corelocation/CLLocation.h"

namespace corelocation {

class LocationSourceClient {
public:
    virtual ~LocationSourceClient() = default;
    virtual void sourceDidChangeAuthorization(CLAuthorizationStatus status) = 0;
    virtual void sourceDidUpdateLocations(const std::vector<CLLocation>& locations) = 0;
};

class LocationSource : public std::enable_shared_from_this<LocationSource> {
public:
    virtual ~LocationSource() = default;

    virtual CLAuthorizationStatus authorizationStatus() const = 0;
    // Asks the user for permission. Only a source whose status is not determined asks; the answer
    // comes back as an authorisation change.
    virtual void requestAuthorization(CLAuthorizationRequest kind) = 0;

    // Adds a client; the source then reports its current status to it once, as the platform does
    // for every new manager.
    void attach(const std::shared_ptr<LocationSourceClient>& client);
    void detach(const LocationSourceClient* client);
    void startUpdatingLocation(const LocationSourceClient* client);
    void stopUpdatingLocation(const LocationSourceClient* client);
    bool isUpdating(const LocationSourceClient* client) const;

    static std::shared_ptr<LocationSource> current();
    // Installs `source` as the process-wide one (null restores the Linux source).
    static void setCurrent(std::shared_ptr<LocationSource> source);

protected:
    // Hooks, called with no lock held.
    virtual void didAttach(const std::shared_ptr<LocationSourceClient>& client) = 0;
    virtual void didStartUpdating(const std::shared_ptr<LocationSourceClient>& client) { (void)client; }

    std::vector<std::shared_ptr<LocationSourceClient>> clients() const;
    std::vector<std::shared_ptr<LocationSourceClient>> updatingClients() const;
    // Reports to clients, on the calling thread, with no lock held.
    void reportAuthorization(CLAuthorizationStatus status) const;
    void reportLocations(const std::vector<CLLocation>& locations) const;

private:
    struct Entry {
        std::weak_ptr<LocationSourceClient> client;
        const LocationSourceClient* address = nullptr;
        bool updating = false;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace corelocation
