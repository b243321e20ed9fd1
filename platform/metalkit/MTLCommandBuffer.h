#pragma once
// A command buffer of the software device: work encoded into it has run by the time it is
// committed (the image context renders at once), so commit presents the drawables scheduled with
// `present`, in order, then marks the buffer completed and calls the completed handlers. A
// buffer is committed once; a second commit, or scheduling after the commit, is a programming
// error (fatalError), as on the phone. Main thread only, like the view it draws for.

#include <functional>
#include <memory>
#include <vector>

namespace metalkit {

class CAMetalDrawable;

enum class MTLCommandBufferStatus { notEnqueued, committed, completed };

class MTLCommandBuffer {
public:
    MTLCommandBufferStatus status() const { return m_status; }
    // Presents the drawable as soon as the buffer's work is done (at commit).
    void present(const std::shared_ptr<CAMetalDrawable>& drawable);
    void commit();

    // The queue hands the buffer out again (its lists keep their capacity).
    void reset();

private:
    MTLCommandBufferStatus m_status = MTLCommandBufferStatus::notEnqueued;
    std::vector<std::shared_ptr<CAMetalDrawable>> m_drawables;
    std::vector<std::function<void(MTLCommandBuffer&)>> m_completedHandlers;
};

} // namespace metalkit
