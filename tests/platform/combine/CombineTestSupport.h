#pragma once
// A scheduler the test drives by hand, and a recorder of delivered values.

#include <deque>
#include <functional>
#include <vector>

#include "platform/combine/Scheduler.h"

namespace combine_test {

class HandScheduler {
public:
    combine::AnyScheduler scheduler()
    {
        return combine::AnyScheduler([this](combine::AnyScheduler::Work work) { m_pending.push_back(std::move(work)); });
    }
    std::size_t pending() const { return m_pending.size(); }
    // Runs what is queued, including work queued while running.
    void runAll()
    {
        while (!m_pending.empty()) {
            auto work = std::move(m_pending.front());
            m_pending.pop_front();
            work();
        }
    }

private:
    std::deque<combine::AnyScheduler::Work> m_pending;
};

} // namespace combine_test
