/*
 * Hosts SwiftUI-style views in a HostedView fixture to test two kykit helpers.
 * wrapInNavigationWithClose puts sheet content under a navigation bar that carries the content's
 * title and a closing button. fixedVerticalSize lets a text take its full height. Interaction goes
 * through clicks followed by advance(1), after which the fixture's top controller shows whether a
 * sheet is up.
 */
#include <gtest/gtest.h>

#include "DeclarativeFixture.h"
#include "Kykit2/interface/AboutUsView.h"
#include "Kykit2/interface/WrapInNavigationWithClose.h"
#include "Kykit2/services/Localization.h"
#include "platform/uikit/interface/UINavigationBar.h"

using kykit::AboutUsView;
using kykit_testing::all;
using kykit_testing::HostedView;
using kykit_testing::labelWithText;
using kykit_testing::windowFrame;

namespace {

// Minimal About data for the AboutUsView shown in the sheet. The URL is parsed and dereferenced,
// so it must parse.
kykit::About about()
{
    return kykit::About(nullptr, std::vector<std::string>{"One."}, "2019", *foundation::URL::parse("https://www.vantrel.com/egg.png"));
}

} // namespace

TEST(WrapInNavigationWithCloseTests, TheSheetGetsTheContentsTitleAndAnXmarkThatClosesIt)
{
    struct Host : swiftui::View<Host> {
        swiftui::State<bool> shows{false};
        swiftui::AnyView body() const
        {
            using namespace swiftui;
            // The button only ever sets shows to true. Setting it back to false is left to the
            // sheet's close button, through the binding.
            return Button([s = shows] { s.set(true); }, Text("Open"))
                .sheet(shows.binding(), [] {
                    return kykit::wrapInNavigationWithClose(AboutUsView(about(), kykit_testing::FakePictures().source()));
                });
        }
    };
    HostedView f{Host()};
    ASSERT_TRUE(f.clickText("Open"));
    f.advance(1);
    // A top controller other than the hosting controller means the sheet is presented.
    ASSERT_NE(f.top(), f.controller);
    auto bars = all<uikit::UINavigationBar>(f.top()->view());
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_TRUE(bars[0]->titleLabel());
    EXPECT_EQ(bars[0]->titleLabel()->text(), kykit::libraryLocalizedString("About", "About")) << "the content's title shows in the wrapper's bar";
    EXPECT_TRUE(bars[0]->leftButtons().empty());
    const auto bar = windowFrame(*bars[0]);
    // Clicks 24 points left of the bar's right edge and 22 above its bottom, in window
    // coordinates, which is where the close button is expected.
    f.click({bar.x + bar.width - 24, bar.y + bar.height - 22});
    f.advance(1);
    EXPECT_EQ(f.top(), f.controller) << "the xmark closed the sheet";
    // Clicking Open brings the sheet back only if the binding was reset to false.
    ASSERT_TRUE(f.clickText("Open")) << "and its Boolean is false again";
    f.advance(1);
    EXPECT_NE(f.top(), f.controller);
}

TEST(WrapInNavigationWithCloseTests, AFixedVerticalSizeShowsEveryLineOfALongText)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word ";
    auto column = [&](bool fixed) {
        using namespace swiftui;
        // Sixty copies of "word " at width 120 wrap to far more lines than the 60-point column can
        // hold.
        AnyView long_ = Text(text).frame({.width = 120});
        return VStack(fixed ? kykit::fixedVerticalSize(long_) : long_, Spacer()).frame({.height = 60});
    };
    // heights[0] holds the plain text's height, and heights[1] the height of the text wrapped in
    // fixedVerticalSize.
    double heights[2] = {};
    for (int fixed = 0; fixed < 2; ++fixed) {
        HostedView f(column(fixed == 1));
        auto label = labelWithText(f.top()->view(), text);
        ASSERT_TRUE(label);
        heights[fixed] = label->bounds().size().height;
    }
    EXPECT_GT(heights[1], 60) << "the fixed text grows past the column";
    EXPECT_LE(heights[0], 60);
}
