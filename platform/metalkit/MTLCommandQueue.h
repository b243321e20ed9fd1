#pragma once
// A queue of command buffers of one device. The software device runs the work encoded into a
// buffer at once (the image context renders while it is asked to), so a buffer is complete when
// it is committed; the queue keeps its buffers and hands a finished one that nobody holds any
// more out again, so a frame's buffer costs no allocation once the queue is warm. No more than
// kMaximumCommandBufferCount buffers exist at once: past that the queue has none to give. Main
// thread only (the preview's queue lives with its view).

#include <memory>
#include <vector>

#include "platform/metalkit/MTLCommandBuffer.h"

namespace metalkit {

class MTLDevice;

class MTLCommandQueue : public std::enable_shared_from_this<MTLCommandQueue> {
public:
    static constexpr std::size_t kMaximumCommandBufferCount = 64;

    static std::shared_ptr<MTLCommandQueue> create(std::shared_ptr<MTLDevice> device);

    std::shared_ptr<MTLDevice> device() const { return m_device; }
    // A buffer ready for encoding; none while kMaximumCommandBufferCount are held elsewhere.
    std::shared_ptr<MTLCommandBuffer> makeCommandBuffer();

    explicit MTLCommandQueue(std::shared_ptr<MTLDevice> device) : m_device(std::move(device)) {}

private:
    std::shared_ptr<MTLDevice> m_device;
    std::vector<std::shared_ptr<MTLCommandBuffer>> m_buffers;
};

} // namespace metalkit
