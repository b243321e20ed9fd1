/*
 * Checks a display link on a manually advanced run loop: it delivers frames at the preferred rate,
 * falls back to sixty a second when the rate is zero, and stops after being invalidated. It also
 * checks ownership: the link keeps its target, and the run loop keeps the link until it is
 * invalidated.
 */
#include <gtest/gtest.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/CADisplayLink.h"

using namespace uikit;

namespace {

// Records the link's timestamp on each callback, so the test can count frames and check when they
// came.
class Meter : public UIResponder {
public:
    std::vector<double> frames;
    void update(CADisplayLink& link) { frames.push_back(link.timestamp()); }
};

} // namespace

TEST(CADisplayLinkTests, FramesComeAtThePreferredRateOnThePlatformClockUntilInvalidated)
{
    foundation::ManualRunLoop loop;
    auto meter = std::make_shared<Meter>();
    std::weak_ptr<Meter> weakMeter = meter;
    std::weak_ptr<CADisplayLink> weakLink;
    {
        auto link = CADisplayLink::make(meter, Selector::make<&Meter::update>("updateMicMetering"));
        link->setPreferredFramesPerSecond(15);
        link->add(foundation::RunLoop::main(), RunLoopMode::common);
        weakLink = link;
    }
    // Drops the test's own strong reference, so the asserts below show that only the link and the
    // run loop keep the meter and the link alive.
    meter.reset();
    auto target = weakMeter.lock();
    ASSERT_TRUE(target) << "the link keeps its target";
    ASSERT_TRUE(weakLink.lock()) << "and a run loop keeps the link";
    const double start = loop.now();
    // A frame's length is whole nanoseconds (1/15 s rounds up by a third of one): allow a little.
    constexpr double kRounding = 1e-6;
    // At 15 a second the fifteenth frame falls a hair past one second, so the extra margin is
    // needed for it to be delivered.
    loop.advance(1.0 + kRounding);
    ASSERT_EQ(target->frames.size(), 15u);
    // The first frame comes one period after adding, not at once.
    EXPECT_NEAR(target->frames.front() - start, 1.0 / 15, 1e-6);
    EXPECT_NEAR(target->frames.back() - start, 1.0, kRounding);

    auto link = weakLink.lock();
    link->setPreferredFramesPerSecond(0);
    loop.advance(0.5 + kRounding);
    // Zero means the screen's rate, so 0.5 s gives 0.5 × 60 = 30 more frames.
    EXPECT_EQ(target->frames.size(), 15u + 30u) << "the screen's own 60 a second";

    link->invalidate();
    loop.advance(1.0);
    EXPECT_EQ(target->frames.size(), 45u);
    link.reset();
    EXPECT_FALSE(weakLink.lock()) << "an invalidated link is let go";
    target.reset();
    EXPECT_FALSE(weakMeter.lock()) << "and so is its target";
}
