/*
 * Holds the scripted gravity, a listener count and a read count under one mutex, so tests can set
 * and inspect them from any thread.
 */
#include "support/scripted/ScriptedMotionSource.h"

namespace testing_support {

std::optional<coremotion::CMAcceleration> ScriptedMotionSource::currentGravity()
{
    std::lock_guard lock(m_mutex);
    // Every call counts, including those that return no gravity.
    ++m_reads;
    return m_gravity;
}

void ScriptedMotionSource::begin()
{
    std::lock_guard lock(m_mutex);
    ++m_listeners;
}

void ScriptedMotionSource::end()
{
    std::lock_guard lock(m_mutex);
    // An extra end leaves the count at zero instead of making it negative.
    if (m_listeners > 0)
        --m_listeners;
}

void ScriptedMotionSource::setGravity(std::optional<coremotion::CMAcceleration> gravity)
{
    std::lock_guard lock(m_mutex);
    m_gravity = gravity;
}

int ScriptedMotionSource::listenerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners;
}

int ScriptedMotionSource::readCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

} // namespace testing_support
