/*
 * Keeps the process-wide motion source in a slot that is never destroyed, so current and
 * setCurrent work during process exit.
 */
#include "platform/coremotion/MotionSource.h"

#include "platform/coremotion/SystemMotionSource.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace coremotion {

namespace {

foundation::ReplaceableSlot<MotionSource>& currentSource()
{
    static foundation::NoDestructor<foundation::ReplaceableSlot<MotionSource>> slot;
    return *slot;
}

} // namespace

std::shared_ptr<MotionSource> MotionSource::current()
{
    // The factory gives the slot a SystemMotionSource whenever no source has been installed.
    return currentSource().current([] { return std::make_shared<SystemMotionSource>(); });
}

void MotionSource::setCurrent(std::shared_ptr<MotionSource> source)
{
    currentSource().replace(std::move(source));
}

} // namespace coremotion
