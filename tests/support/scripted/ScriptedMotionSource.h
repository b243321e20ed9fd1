#pragma once
// A motion source that tests and benchmarks drive by hand, installed with
// coremotion::MotionSource::setCurrent or given to a manager: the gravity it reports is whatever
// was set last (none at first: a tick then delivers no sample). It also counts the listeners, so
// a test can see that updates were stopped.

#include <mutex>
#include <optional>

#include "platform/coremotion/MotionSource.h"

namespace testing_support {

class ScriptedMotionSource final : public coremotion::MotionSource {
public:
    ScriptedMotionSource() = default;
    explicit ScriptedMotionSource(coremotion::CMAcceleration gravity) : m_gravity(gravity) {}

    std::optional<coremotion::CMAcceleration> currentGravity() override;
    void begin() override;
    void end() override;

    void setGravity(std::optional<coremotion::CMAcceleration> gravity);
    // Listeners between begin and end, and reads made so far.
    int listenerCount() const;
    int readCount() const;

private:
    mutable std::mutex m_mutex;
    std::optional<coremotion::CMAcceleration> m_gravity;
    int m_listeners = 0;
    int m_reads = 0;
};

} // namespace testing_support
