/*
 * Creates command queues tied to this device and hands out the process's single device.
 */
#include "platform/metalkit/MTLDevice.h"

#include "platform/metalkit/MTLCommandQueue.h"
#include "platform/foundation/NoDestructor.h"

namespace metalkit {

std::shared_ptr<MTLCommandQueue> MTLDevice::makeCommandQueue()
{
    return MTLCommandQueue::create(shared_from_this());
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice()
{
    // This is built once, on the first call, and never destroyed; new is used because the
    // constructor is private.
    static const foundation::NoDestructor<std::shared_ptr<MTLDevice>> device(std::shared_ptr<MTLDevice>(new MTLDevice()));
    return *device;
}

} // namespace metalkit
