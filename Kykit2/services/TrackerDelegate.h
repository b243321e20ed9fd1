#pragma once
// The receiver of what the tracker records (`TrackerDelegate`): the application's analytics and
// crash-reporting side. The tracker holds its delegate weakly (std::weak_ptr), looks it up afresh
// for every recorded operation and calls it on the tracker's work queue, after the operation's
// store writes and completion. Implementations return nothing and cannot fail; they must not wait
// on the tracker's queue.

#include <cstdint>
#include <optional>

#include "Kykit2/services/TrackerName.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace kykit {

// A caller's parameters, passed through the tracker untouched (none stays none).
using TrackerParameters = foundation::Dictionary;

class TrackerDelegate {
public:
    virtual ~TrackerDelegate() = default;

    // A counted event; `rewardPoints` is what the caller asked to add, not the new total.
    virtual void didTrack(const TrackerName& name, const std::optional<TrackerParameters>& parameters,
                          bool delegateFlag, std::int64_t rewardPoints) = 0;
    // The end of a timed event; `duration` in seconds, 0 when the name had no running timer.
    virtual void didEnd(const TrackerName& name, const std::optional<TrackerParameters>& parameters,
                        std::int64_t rewardPoints, double duration) = 0;
    virtual void didRecordError(const TrackerName& name, const std::optional<TrackerParameters>& parameters,
                                const foundation::NSError& error) = 0;
    virtual void didSetProperty(const TrackerName& name, const foundation::PropertyList& value) = 0;
};

} // namespace kykit
