#pragma once
// What the interface benchmarks share: one turn of the program's loop, and a percentile.

#include <algorithm>
#include <cstddef>
#include <vector>

#include <QCoreApplication>

#include "platform/foundation/RunLoop.h"

namespace bench {

// Qt's events and the main run loop until both are quiet: what one turn of the program's loop does.
inline void turn()
{
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (foundation::RunLoop::main().runUntilIdle() == 0 && !foundation::RunLoop::main().hasPendingWork())
            return;
    }
}

// The value below which `fraction` of the values lie (0.5: the median); the values are not empty.
inline double at(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

} // namespace bench
