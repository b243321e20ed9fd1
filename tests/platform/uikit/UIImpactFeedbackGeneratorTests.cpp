#include <gtest/gtest.h>

#include "platform/uikit/UIImpactFeedbackGenerator.h"

using namespace uikit;

TEST(UIImpactFeedbackGeneratorTests, EachImpactIsCountedUnderItsStyle)
{
    using Style = UIImpactFeedbackGenerator::FeedbackStyle;
    UIImpactFeedbackGenerator::resetImpactCounts();
    UIImpactFeedbackGenerator light(Style::light);
    light.prepare();
    light.impactOccurred();
    UIImpactFeedbackGenerator(Style::light).impactOccurred(0.5);
    UIImpactFeedbackGenerator().impactOccurred();
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::light), 2u);
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::medium), 1u) << "medium unless told";
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::heavy), 0u);
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(), 3u);
    UIImpactFeedbackGenerator::resetImpactCounts();
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(), 0u);
}
