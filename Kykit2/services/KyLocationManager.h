#pragma once
// The application's location manager: asks for permission once, starts and stops location updates
// as the permission changes, and remembers the last reported position so that recordings and
// photos can carry it. No geocoding, no history.
//
// Its own delegate. Callbacks run synchronously on the thread of the report or of the
// requestPermission call; each permission completion is called at most once. The saving paths
// read latestLocation from other queues, which is why the fields sit behind a mutex; no lock is
// held while calling a completion or the location handler. Make it with create().

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/corelocation/CLLocationManager.h"

namespace kykit {

enum class LocationUsageRequest { inAppOnly, always };

class KyLocationManager : public corelocation::CLLocationManager, public corelocation::CLLocationManagerDelegate {
public:
    using PermissionCompletion = std::function<void(bool granted)>;
    using LocationHandler = std::function<void(const std::vector<corelocation::CLLocation>&)>;

    // A manager over `source` (the process-wide one by default) that is its own delegate.
    static std::shared_ptr<KyLocationManager> create(std::shared_ptr<corelocation::LocationSource> source = {});

    PermissionCompletion permissionCompletion() const;
    void setPermissionCompletion(PermissionCompletion completion);
    LocationHandler locationHandler() const;
    void setLocationHandler(LocationHandler handler);
    std::optional<corelocation::CLLocation> latestLocation() const;
    void setLatestLocation(std::optional<corelocation::CLLocation> location);

    // Stores the completion and the handler (an absent handler clears the old one), then answers
    // at once when the status is determined, or asks the platform and waits for its answer.
    void requestPermission(LocationUsageRequest usage, PermissionCompletion completion, LocationHandler locationHandler);

    // CLLocationManagerDelegate
    void locationManagerDidChangeAuthorization(corelocation::CLLocationManager& manager,
        corelocation::CLAuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(corelocation::CLLocationManager& manager,
        const std::vector<corelocation::CLLocation>& locations) override;

    explicit KyLocationManager(std::shared_ptr<corelocation::LocationSource> source);

private:
    // Takes the stored completion out, so that it runs at most once.
    PermissionCompletion takeCompletion();

    mutable std::mutex m_fieldsMutex;
    PermissionCompletion m_permissionCompletion;
    LocationHandler m_locationHandler;
    std::optional<corelocation::CLLocation> m_latestLocation;
};

} // namespace kykit
