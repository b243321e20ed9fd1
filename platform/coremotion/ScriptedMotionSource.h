#pragma once
// A motion source that tests drive by hand: the gravity it reports is whatever the test set last
// (none at first: a tick then delivers no sample). It also counts the listeners, so a test can
// see that updates were stopped.

#include <mutex>
#include <optional>

#include "platform/coremotion/MotionSource.h"

namespace coremotion {

class ScriptedMotionSource final : public MotionSource {
public:
    ScriptedMotionSource() = default;
    explicit ScriptedMotionSource(CMAcceleration gravity) : m_gravity(gravity) {}

    std::optional<CMAcceleration> currentGravity() override;
    void begin() override;
    void end() override;

    void setGravity(std::optional<CMAcceleration> gravity);
    // Listeners between begin and end, and reads made so far.
    int listenerCount() const;
    int readCount() const;

private:
    mutable std::mutex m_mutex;
    std::optional<CMAcceleration> m_gravity;
    int m_listeners = 0;
    int m_reads = 0;
};

} // namespace coremotion
