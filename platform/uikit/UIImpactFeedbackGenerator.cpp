/*
 * Counts impacts in one process-wide atomic counter per feedback style, indexed by the style's
 * enum value.
 */
#include "platform/uikit/UIImpactFeedbackGenerator.h"

namespace uikit {

std::array<std::atomic<std::size_t>, 5>& UIImpactFeedbackGenerator::counts()
{
    // Five zeroed slots, one for each FeedbackStyle value 0 to 4.
    static std::array<std::atomic<std::size_t>, 5> all{};
    return all;
}

void UIImpactFeedbackGenerator::impactOccurred()
{
    ++counts()[static_cast<std::size_t>(m_style)];
}

std::size_t UIImpactFeedbackGenerator::impactCount(FeedbackStyle style)
{
    return counts()[static_cast<std::size_t>(style)].load();
}

} // namespace uikit
