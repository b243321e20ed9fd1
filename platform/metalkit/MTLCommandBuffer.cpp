/*
 * Gives a buffer a one-way life. Present collects drawables only while the buffer is not enqueued.
 * Commit presents them in order, marks the buffer completed and runs the completed handlers. Reset
 * returns it to notEnqueued so the queue can hand it out again.
 */
#include "platform/metalkit/MTLCommandBuffer.h"

#include "platform/foundation/NSError.h"
#include "platform/metalkit/CAMetalDrawable.h"

namespace metalkit {

void MTLCommandBuffer::present(const std::shared_ptr<CAMetalDrawable>& drawable)
{
    if (m_status != MTLCommandBufferStatus::notEnqueued)
        foundation::fatalError("A drawable was scheduled for presentation on a command buffer already committed");
    // A null drawable is skipped rather than stored.
    if (drawable)
        m_drawables.push_back(drawable);
}

void MTLCommandBuffer::commit()
{
    if (m_status != MTLCommandBufferStatus::notEnqueued)
        foundation::fatalError("A command buffer was committed twice");
    // The buffer reads committed while its drawables are presented, and completed only afterwards.
    m_status = MTLCommandBufferStatus::committed;
    for (const auto& drawable : m_drawables)
        drawable->present();
    // This releases the buffer's hold on the drawables before the handlers run.
    m_drawables.clear();
    m_status = MTLCommandBufferStatus::completed;
    // Handlers may add nothing any more, so the list is stable while they run.
    for (auto& handler : m_completedHandlers)
        handler(*this);
    m_completedHandlers.clear();
}

void MTLCommandBuffer::reset()
{
    m_status = MTLCommandBufferStatus::notEnqueued;
    m_drawables.clear();
    m_completedHandlers.clear();
}

} // namespace metalkit
