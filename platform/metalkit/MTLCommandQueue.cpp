#include "platform/metalkit/MTLCommandQueue.h"

namespace metalkit {

std::shared_ptr<MTLCommandQueue> MTLCommandQueue::create(std::shared_ptr<MTLDevice> device)
{
    return std::make_shared<MTLCommandQueue>(std::move(device));
}

std::shared_ptr<MTLCommandBuffer> MTLCommandQueue::makeCommandBuffer()
{
    // A buffer only the queue holds is done with: its work ran at commit, or it was dropped
    // unused by whoever took it.
    for (auto& buffer : m_buffers)
        if (buffer.use_count() == 1) {
            buffer->reset();
            return buffer;
        }
    if (m_buffers.size() >= kMaximumCommandBufferCount)
        return nullptr;
    m_buffers.push_back(std::make_shared<MTLCommandBuffer>());
    return m_buffers.back();
}

} // namespace metalkit
