#include "platform/coremotion/MotionSource.h"

#include <mutex>

#include "platform/coremotion/SystemMotionSource.h"
#include "platform/foundation/NoDestructor.h"

namespace coremotion {

namespace {

std::mutex& sourceMutex()
{
    static foundation::NoDestructor<std::mutex> mutex;
    return *mutex;
}

std::shared_ptr<MotionSource>& installedSource()
{
    static foundation::NoDestructor<std::shared_ptr<MotionSource>> source;
    return *source;
}

} // namespace

std::shared_ptr<MotionSource> MotionSource::current()
{
    std::lock_guard lock(sourceMutex());
    auto& source = installedSource();
    if (!source)
        source = std::make_shared<SystemMotionSource>();
    return source;
}

void MotionSource::setCurrent(std::shared_ptr<MotionSource> source)
{
    std::lock_guard lock(sourceMutex());
    installedSource() = std::move(source);
}

} // namespace coremotion
