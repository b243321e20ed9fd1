/*
 * Exercises the kykit helpers that extend uikit views: font shrinking, label, stack and holder
 * factories, corner masks, visibility, tint lookup, scroll-edge checks and table footers. Each
 * test calls ensureQtApplication before making any view. It then builds small views with fixed
 * frames and checks the state each helper leaves behind. The tint steps change the Styler's shared
 * tint part way through, so their order matters.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/Styler.h"
#include "Kykit2/interface/ViewExtensions.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

TEST(ViewExtensionsTests, ShrinkingAFontThatNeverFitsStopsAtTheSmallestScale)
{
    testing_support::ensureQtApplication();
    auto text = UITextView::make({0, 0, 120, 10});
    text->setFont(UIFont::systemFont(20));
    text->setText("Far too much text for a view this small, at any size the scale allows");
    text->setSelectable(false);
    // With a minimum scale of 0.5, the 20-point font may shrink to no less than 20 × 0.5 = 10
    // points. This text overflows a 120×10 view at every size, so the helper stops at that floor.
    kykit::shrinkFontToFit(*text, 0.5);
    EXPECT_EQ(text->font().pointSize, 10) << "in half points down to half its size, no further";
    // Selectable was switched off before the call, and the helper must leave it as it found it.
    EXPECT_FALSE(text->isSelectable()) << "the selectable flag comes back";

    // Text that fits keeps its font.
    auto roomy = UITextView::make({0, 0, 300, 300});
    roomy->setFont(UIFont::systemFont(20));
    roomy->setText("Short");
    // The same scale on a 300×300 view: the text fits at 20 points, so the font is not reduced.
    kykit::shrinkFontToFit(*roomy, 0.5);
    EXPECT_EQ(roomy->font().pointSize, 20);
}

TEST(ViewExtensionsTests, FactoriesSetWhatTheySayAndContentFillsItsView)
{
    testing_support::ensureQtApplication();
    // The fourth argument, 0, is what numberOfLines reports below. The factory also turns on width
    // fitting and content-size-category fitting.
    auto label = kykit::makeLabel("Hello", UIFont::systemFont(14, UIFont::Weight::light), NSTextAlignment::center, 0,
        UIColor::lightGray(), UIColor::clear());
    EXPECT_EQ(label->text(), "Hello");
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_TRUE(label->adjustsFontForContentSizeCategory());
    EXPECT_EQ(label->numberOfLines(), 0);

    auto a = UIView::make(), b = UIView::make();
    auto stack = kykit::makeStackView({a, b}, NSLayoutConstraintAxis::horizontal, UIStackView::Alignment::center,
        UIStackView::Distribution::equalSpacing, 4);
    EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
    EXPECT_EQ(stack->distribution(), UIStackView::Distribution::equalSpacing);
    // subviews, not just arrangedSubviews, must be empty afterwards, so the views leave the view
    // hierarchy as well.
    kykit::removeAllArrangedSubviews(*stack);
    EXPECT_TRUE(stack->subviews().empty());

    auto content = UIView::make();
    auto holder = kykit::makeView(content, NSLayoutConstraintAxis::vertical);
    holder->setFrame({0, 0, 200, 100});
    // Layout has to run before the check, because the content's frame follows the holder's 200×100
    // bounds only once layout is done.
    holder->layoutIfNeeded();
    EXPECT_EQ(content->frame(), (CGRect{0, 0, 200, 100}));
    // setContent leaves exactly one subview, so the earlier content is removed rather than kept
    // beside the new one.
    kykit::setContent(*holder, UIView::make(), NSLayoutConstraintAxis::horizontal);
    EXPECT_EQ(holder->subviews().size(), 1u) << "the old content goes";
}

TEST(ViewExtensionsTests, CornersBackgroundsTintsAndScrollEdges)
{
    testing_support::ensureQtApplication();
    auto panel = UIView::make({0, 0, 100, 60});
    kykit::roundCorners(*panel, UIRectCorner::topLeft | UIRectCorner::topRight, 10);
    ASSERT_TRUE(panel->layer().mask());
    // Only the top corners are rounded, with radius 10. So (1,1) lies outside the curve, while
    // (1,59), near the square bottom-left corner, stays inside the mask.
    EXPECT_FALSE(panel->layer().mask()->path.contains({1, 1})) << "a rounded top corner";
    EXPECT_TRUE(panel->layer().mask()->path.contains({1, 59})) << "a square bottom corner";

    kykit::setTouchableBackground(*panel);
    // The background is black at alpha 0.02, close to invisible, and the view must still answer a
    // hit test at its centre.
    EXPECT_EQ(panel->backgroundColor(), (UIColor{0, 0, 0, 0.02}));
    EXPECT_TRUE(panel->hitTest({50, 30}, nullptr)) << "it takes touches";
    kykit::hide(*panel);
    EXPECT_FALSE(kykit::isVisible(*panel));
    kykit::setVisible(*panel, true);
    EXPECT_TRUE(kykit::isVisible(*panel));

    // A fresh panel has no tint of its own, so it reports the Styler's tint.
    EXPECT_EQ(kykit::styledTintColor(*panel), kykit::Styler::tintColor()) << "the default tint is the house tint";
    panel->setTintColor(UIColor::white());
    EXPECT_EQ(kykit::styledTintColor(*panel), UIColor::white());
    // From here the Styler's tint is (1, 0.5, 0, 1). A new view's default tint, system blue, no
    // longer matches it and comes back unchanged. Once the panel takes that same tint, that tint
    // is returned.
    kykit::Styler::setTintColor({1, 0.5, 0, 1});
    EXPECT_EQ(kykit::styledTintColor(*UIView::make()), kSystemBlue) << "a view's own tint that is not the house's wins";
    panel->setTintColor(UIColor{1, 0.5, 0, 1});
    EXPECT_EQ(kykit::styledTintColor(*panel), (UIColor{1, 0.5, 0, 1}));

    auto scroll = UIScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 300});
    scroll->setContentInset({0, 0, 20, 0});
    // Frame height 100 minus a bottom inset of 20 gives 80.
    EXPECT_EQ(kykit::visibleBottom(*scroll), 80);
    EXPECT_FALSE(kykit::isBeyondBottom(*scroll));
    // At offset 250 the 100-point view reaches down to 350, past the 300-point content, so it
    // counts as beyond the bottom. The offset of -5 below counts as beyond the top.
    scroll->setContentOffset({0, 250});
    EXPECT_TRUE(kykit::isBeyondBottom(*scroll));
    scroll->setContentOffset({0, -5});
    EXPECT_TRUE(kykit::isBeyondTop(*scroll));

    auto table = UITableView::make();
    // The helper installs a footer view with an empty frame, which the two checks confirm.
    kykit::hideEmptyRowSeparators(*table);
    ASSERT_TRUE(table->tableFooterView());
    EXPECT_EQ(table->tableFooterView()->frame(), (CGRect{}));
}
