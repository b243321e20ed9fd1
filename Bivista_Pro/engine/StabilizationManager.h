#pragma once
// The user's video-stabilisation switch: kept in the standard user defaults under
// "enableStabilization" (default on), published on every write, and the answer to whether a
// camera's video connection is to ask for standard stabilisation.
//
// A write publishes first (subscribers run at once, on the writing thread, and still read the old
// value), then stores, also when the value does not change. The settings screen writes on the main
// thread; the camera session queue reads. A read on another thread while a write is under way
// already gives the new value: a subscriber hands its work to the session queue, and that work must
// not see the old value the subscriber itself still reads.

#include <memory>
#include <atomic>
#include <thread>

#include "Kykit2/services/UserDefaultsStore.h"
#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/combine/Published.h"

namespace foundation {
class UserDefaults;
}

namespace bivista {

class StabilizationManager {
public:
    // The shared instance over the standard user defaults, created once at first use.
    static StabilizationManager& shared();

    // A manager over the given user defaults; only `shared` and tests make one. Writes the stored
    // value (or the default) back, so the key is present from then on.
    explicit StabilizationManager(std::shared_ptr<foundation::UserDefaults> defaults);
    StabilizationManager(const StabilizationManager&) = delete;
    StabilizationManager& operator=(const StabilizationManager&) = delete;

    bool enableStabilizationStore() const { return m_store.wrappedValue(); }
    void setEnableStabilizationStore(bool value) { m_store.setWrappedValue(value); }

    bool enableStabilization() const;
    void setEnableStabilization(bool value);
    // The current value at subscription, then every write.
    combine::AnyPublisher<bool> enableStabilizationPublisher() const { return m_enableStabilization.publisher(); }

    // Whether the video connection of a camera at `position` is to ask for standard stabilisation:
    // the switch, except for the back cameras of the iPhone XS, XS Max and XR before system 14.
    bool isStabilizationAvailable(avfoundation::AVCaptureDevicePosition position) const;

private:
    std::atomic<bool> m_latest{true};          // the value written last, for other threads
    std::atomic<std::thread::id> m_writer{};   // the thread publishing a write, while it does
    kykit::UserDefaultsStore<bool> m_store;
    combine::Published<bool> m_enableStabilization{true};
};

} // namespace bivista
