#pragma once
// The location manager: asks a location source (LocationSource.h, the process-wide one unless
// given another) for permission and positions, and tells its delegate what the source reports.
//
// Made with std::make_shared (it registers itself with its source weakly). The source reports the
// current status to the manager once when the delegate is first set, and again at every change;
// positions arrive only between startUpdatingLocation and stopUpdatingLocation. The delegate is
// held weakly and called on the thread of the source's report, with no lock held. Every member
// may be called from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/corelocation/CLLocation.h"
#include "platform/corelocation/LocationSource.h"

namespace corelocation {

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorization(CLLocationManager& manager, CLAuthorizationStatus status)
    {
        (void)manager;
        (void)status;
    }
    virtual void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations)
    {
        (void)manager;
        (void)locations;
    }
};

class CLLocationManager : public LocationSourceClient, public std::enable_shared_from_this<CLLocationManager> {
public:
    explicit CLLocationManager(std::shared_ptr<LocationSource> source = LocationSource::current());
    ~CLLocationManager() override;
    CLLocationManager(const CLLocationManager&) = delete;
    CLLocationManager& operator=(const CLLocationManager&) = delete;

    std::shared_ptr<CLLocationManagerDelegate> delegate() const;
    // The first delegate set registers the manager with its source, which then reports the status.
    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate);

    CLLocationAccuracy desiredAccuracy() const { return m_desiredAccuracy.load(); }
    void setDesiredAccuracy(CLLocationAccuracy accuracy) { m_desiredAccuracy.store(accuracy); }

    // This manager's view of the authorisation, and the process-wide source's.
    CLAuthorizationStatus authorizationStatus() const;
    static CLAuthorizationStatus classAuthorizationStatus();

    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();
    void startUpdatingLocation();
    void stopUpdatingLocation();

    // The last position reported to this manager.
    std::optional<CLLocation> location() const;

    const std::shared_ptr<LocationSource>& source() const { return m_source; }

    // LocationSourceClient
    void sourceDidChangeAuthorization(CLAuthorizationStatus status) override;
    void sourceDidUpdateLocations(const std::vector<CLLocation>& locations) override;

private:
    const std::shared_ptr<LocationSource> m_source;
    std::atomic<CLLocationAccuracy> m_desiredAccuracy{kCLLocationAccuracyBest};
    mutable std::mutex m_mutex;
    std::weak_ptr<CLLocationManagerDelegate> m_delegate;
    bool m_attached = false;
    std::optional<CLLocation> m_location;
};

} // namespace corelocation
