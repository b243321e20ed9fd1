/*
 * Checks how texts become labels. Font, weight and colour set on a container reach the texts
 * inside unless a text sets its own. Joined texts keep each part's attributes within one label,
 * and line breaks in a string give separate lines. The checks find the shown label by its exact
 * text and read its attributed text and bounds.
 */
#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::HostedWindow;

namespace {

// Matches the whole text exactly and returns null when no label shows it.
std::shared_ptr<uikit::UILabel> label(HostedWindow& f, const std::string& text)
{
    for (auto& candidate : all<uikit::UILabel>(f.host().shared_from_this()))
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

TEST(TextTests, FontWeightAndColourSetOnAStackReachItsTextsUnlessATextSetsItsOwn)
{
    constexpr UIColor kGrey{0.5, 0.5, 0.5, 1};
    HostedWindow f(VStack(Text("plain"), Text("own").foregroundColor(Color::red()).fontWeight(UIFont::Weight::bold))
                       .font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                       .fontWeight(UIFont::Weight::light)
                       .foregroundColor(kGrey));
    struct Case {
        std::string text;
        UIColor color;
        UIFont::Weight weight;
    } cases[] = {{"plain", kGrey, UIFont::Weight::light}, {"own", Color::red(), UIFont::Weight::bold}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto shown = label(f, c.text);
        ASSERT_TRUE(shown);
        const auto attributes = shown->attributedText().attributesAt(0);
        EXPECT_EQ(attributes.foregroundColor, c.color);
        ASSERT_TRUE(attributes.font);
        // Both texts are 13 points from the footnote style, since "own" overrides only weight and
        // colour.
        EXPECT_EQ(attributes.font->pointSize, 13);
        EXPECT_EQ(attributes.font->weight, c.weight);
    }
}

TEST(TextTests, JoinedTextsKeepEachPartsLookAndWrapWithoutALimit)
{
    const Text line = Text("See our other apps ") + Text("in the store").underline().foregroundColor(Color::blue());
    HostedWindow f(line.frame({.width = 120}), {320, 200});
    auto shown = label(f, "See our other apps in the store");
    ASSERT_TRUE(shown);
    const auto plain = shown->attributedText().attributesAt(0);
    // "See our other apps " is 19 characters, so index 20 falls inside "in the store".
    const auto link = shown->attributedText().attributesAt(20);
    EXPECT_EQ(plain.underlineStyle, uikit::NSUnderlineStyle::none);
    EXPECT_EQ(plain.foregroundColor, UIColor::black());
    EXPECT_EQ(link.underlineStyle, uikit::NSUnderlineStyle::single);
    EXPECT_EQ(link.foregroundColor, UIColor(Color::blue()));
    EXPECT_EQ(link.underlineColor, UIColor(Color::blue())) << "underlined in the text's own colour";
    // Zero lines means no limit on the number of lines.
    EXPECT_EQ(shown->numberOfLines(), 0);
    EXPECT_GT(shown->bounds().height, 40) << "wrapped to more than one line in 120 points";
}

TEST(TextTests, LineBreaksInATextStartNewLines)
{
    HostedWindow f(VStack(Text("one"), Text("one\n\nthree"), Text("\n")));
    auto labels = all<uikit::UILabel>(f.host().shared_from_this());
    ASSERT_EQ(labels.size(), 3u);
    const double line = labels[0]->bounds().height;
    // Two line breaks give three lines, the middle one empty, so about three times the height of
    // one line.
    EXPECT_NEAR(labels[1]->bounds().height, 3 * line, 3);
    EXPECT_NEAR(labels[2]->bounds().height, 2 * line, 3) << "a lone line break makes two empty lines";
    // Joined into one line, the text would be far wider than "one"; below 2.5 times shows it was
    // split.
    EXPECT_LT(labels[1]->bounds().width, 2.5 * labels[0]->bounds().width) << "not joined into one line";
}
