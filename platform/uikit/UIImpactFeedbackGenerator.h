#pragma once
// The tap a phone gives the hand when a control changes a setting. A desktop has nothing to feel,
// so each impact is only counted, by style, where tests (and a curious developer) can read it.
// Any thread; the counts are process-wide.

#include <array>
#include <atomic>
#include <cstddef>

namespace uikit {

class UIImpactFeedbackGenerator {
public:
    enum class FeedbackStyle { light, medium, heavy, soft, rigid };

    explicit UIImpactFeedbackGenerator(FeedbackStyle style = FeedbackStyle::medium) : m_style(style) {}

    void impactOccurred();

    // Impacts of the style so far.
    static std::size_t impactCount(FeedbackStyle style);

private:
    static std::array<std::atomic<std::size_t>, 5>& counts();

    FeedbackStyle m_style;
};

} // namespace uikit
