/*
 * Checks that each impact is counted under its generator's style. The counts belong to the whole
 * process, so the test reads all three first and then compares differences, not absolute numbers.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIImpactFeedbackGenerator.h"

using namespace uikit;

TEST(UIImpactFeedbackGeneratorTests, EachImpactIsCountedUnderItsStyle)
{
    using Style = UIImpactFeedbackGenerator::FeedbackStyle;
    // The counts are the process's; other tests of the binary may have left some.
    const std::size_t light = UIImpactFeedbackGenerator::impactCount(Style::light);
    const std::size_t medium = UIImpactFeedbackGenerator::impactCount(Style::medium);
    const std::size_t heavy = UIImpactFeedbackGenerator::impactCount(Style::heavy);
    UIImpactFeedbackGenerator lightTap(Style::light);
    lightTap.impactOccurred();
    lightTap.impactOccurred();
    // A generator made with no style counts its impact as medium, as the second expectation
    // checks.
    UIImpactFeedbackGenerator().impactOccurred();
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::light), light + 2);
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::medium), medium + 1) << "medium unless told";
    EXPECT_EQ(UIImpactFeedbackGenerator::impactCount(Style::heavy), heavy);
}
