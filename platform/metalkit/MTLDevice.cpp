#include "platform/metalkit/MTLDevice.h"

#include "platform/metalkit/MTLCommandQueue.h"

namespace metalkit {

std::shared_ptr<MTLCommandQueue> MTLDevice::makeCommandQueue()
{
    return MTLCommandQueue::create(shared_from_this());
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice()
{
    static const std::shared_ptr<MTLDevice> device(new MTLDevice());
    return device;
}

} // namespace metalkit
