/*
 * Exercises the toolbar that sits above an input's keyboard. A form of three stacked text fields
 * in a 360 by 600 window gives the middle field a bar through addResponderToolbar, and the tests
 * tap that field and the bar's items with simulated clicks. They check the bar's items and layout,
 * that the arrows move focus to the given neighbours and Done resigns it, how a missing neighbour
 * changes an arrow, the optional title, the bar's height, and that the bar does not keep its input
 * alive. Each tap pumps events, so focus changes and docking have happened before the test looks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Kykit2/interface/UIResponderToolbar.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UITextField.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using kykit::UIResponderToolbar;

namespace {

// A form of three fields; the middle one gets the toolbar.
struct Form {
    // Declared first so the Qt application exists before the window and fields below are made,
    // since members are built in declaration order.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindow> window = UIWindow::make(UIWindowScene::make({}, nullptr));
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<UITextField> first = UITextField::make({20, 40, 320, 36});
    std::shared_ptr<UITextField> middle = UITextField::make({20, 100, 320, 36});
    std::shared_ptr<UITextField> last = UITextField::make({20, 160, 320, 36});

    // The window is shown and the fields added before any test runs, so a click on a field lands
    // in a visible window.
    Form()
    {
        window->setFrame({0, 0, 360, 600});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        for (const auto& field : {first, middle, last}) {
            field->setBackgroundColor(UIColor::white());
            screen->view()->addSubview(field);
        }
        middle->setPlaceholder("Name");
        testing_support::pumpEvents();
    }

    std::shared_ptr<UIResponderToolbar> toolbar() const
    {
        // Empty when the field has no accessory view or it is not a UIResponderToolbar.
        return std::dynamic_pointer_cast<UIResponderToolbar>(middle->inputAccessoryView());
    }
    void tap(UIView& view)
    {
        // Clicks the view's centre; convertPoint with nullptr turns it into window coordinates,
        // the coordinates the click takes.
        pointer::click(*window, view.convertPoint({view.bounds().width / 2, view.bounds().height / 2}, nullptr));
        testing_support::pumpEvents();
    }
    void tap(const UIBarButtonItemPtr& item)
    {
        // Fails the test instead of clicking when the item has no view or the bar is not in the
        // form's window.
        auto view = toolbar()->viewForItem(item);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->window(), window) << "the bar is docked";
        tap(*view);
    }
};

} // namespace

TEST(UIResponderToolbarTests, TheBarDocksWithTheFocusedFieldInItsOrder)
{
    Form f;
    kykit::addResponderToolbar(*f.middle, f.first, f.last);
    auto bar = f.toolbar();
    ASSERT_TRUE(bar);
    f.tap(*f.middle);
    ASSERT_EQ(bar->window(), f.window);
    // The bar is docked at the bottom at full width: a window 600 high minus a 40-point bar puts
    // it at y 560.
    EXPECT_EQ(bar->convertRect(bar->bounds(), nullptr), (CGRect{0, 560, 360, 40}));

    // Expected order: previous, fixed space, next, fixed space, title, flexible space, done; the
    // flexible space pushes done to the right end.
    const auto& items = bar->items();
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], bar->previousButton());
    EXPECT_EQ(items[2], bar->nextButton());
    EXPECT_EQ(items[4], bar->titleButton());
    EXPECT_EQ(items[6], bar->doneButton());
    for (std::size_t gap : {1u, 3u}) {
        EXPECT_EQ(items[gap]->systemItem(), UIBarButtonItem::SystemItem::fixedSpace);
        EXPECT_EQ(items[gap]->width(), 24);
    }
    EXPECT_NE(items[1], items[3]) << "the bar shows an item once";
    EXPECT_EQ(items[5]->systemItem(), UIBarButtonItem::SystemItem::flexibleSpace);
    EXPECT_EQ(bar->doneButton()->systemItem(), UIBarButtonItem::SystemItem::done);
    EXPECT_EQ(bar->titleButton()->title(), "Name");
    EXPECT_EQ(bar->titleButton()->tintColor(), UIColor::gray());
    EXPECT_FALSE(bar->titleButton()->target()) << "the title takes no taps";

    // The measured frames bear the gaps out: 24 from previous to next and from next to the title,
    // and done ends kEndMargin short of the bar's right edge.
    const CGRect previous = bar->viewForItem(items[0])->frame();
    const CGRect next = bar->viewForItem(items[2])->frame();
    const CGRect title = bar->viewForItem(items[4])->frame();
    EXPECT_NEAR(next.x - previous.maxX(), 24, 1e-9);
    EXPECT_NEAR(title.x - next.maxX(), 24, 1e-9);
    EXPECT_NEAR(bar->viewForItem(items[6])->frame().maxX(), 360 - UIToolbar::kEndMargin, 1e-9);

    // Both arrow images are 12 by 21, the size of the PreviousArrow and NextArrow chevrons, and
    // both start enabled because both neighbours are given.
    for (const auto& arrow : {bar->previousButton(), bar->nextButton()}) {
        ASSERT_TRUE(arrow->image());
        EXPECT_DOUBLE_EQ(arrow->image()->width(), 12);
        EXPECT_DOUBLE_EQ(arrow->image()->height(), 21);
        EXPECT_TRUE(arrow->isEnabled());
    }
    // The previous arrow's tip at (1.5, 10.5); the next arrow's at (10.5, 10.5).
    const auto& left = *bar->previousButton()->image();
    const auto& right = *bar->nextButton()->image();
    // Truncation acts as a floor for these positive coordinates; only alpha is read.
    auto alpha = [](const UIImage& image, double x, double y) {
        return image.pixelAt(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale())).a;
    };
    // There is ink just right of the previous arrow's tip and none where the next arrow's tip
    // would be, and the reverse for the next arrow, so each arrow points its own way.
    EXPECT_GT(alpha(left, 1.6, 10.5), 100);
    EXPECT_EQ(alpha(left, 10.5, 10.5), 0);
    EXPECT_GT(alpha(right, 10.4, 10.5), 100);
    EXPECT_EQ(alpha(right, 1.5, 10.5), 0);
}

TEST(UIResponderToolbarTests, ArrowsMoveTheFocusAndDoneTakesItAway)
{
    Form f;
    kykit::addResponderToolbar(*f.middle, f.first, f.last);
    // The middle field is focused first so its bar is docked; the arrow then moves focus to the
    // neighbour passed for it.
    f.tap(*f.middle);
    f.tap(f.toolbar()->nextButton());
    EXPECT_TRUE(f.last->isFirstResponder());

    f.tap(*f.middle);
    f.tap(f.toolbar()->previousButton());
    EXPECT_TRUE(f.first->isFirstResponder());

    f.tap(*f.middle);
    ASSERT_TRUE(f.middle->isFirstResponder());
    // Done resigns the middle field without handing focus to either neighbour.
    f.tap(f.toolbar()->doneButton());
    EXPECT_FALSE(f.middle->isFirstResponder());
    EXPECT_FALSE(f.first->isFirstResponder());
    EXPECT_FALSE(f.last->isFirstResponder());
    EXPECT_EQ(f.toolbar()->window(), nullptr) << "the keyboard and its bar are gone";
}

TEST(UIResponderToolbarTests, AMissingNeighbourDisablesItsArrowAndTwoHideBoth)
{
    Form f;
    // Only the next neighbour is given.
    kykit::addResponderToolbar(*f.middle, nullptr, f.last);
    auto bar = f.toolbar();
    EXPECT_FALSE(bar->previousButton()->isEnabled());
    // An empty tint means the disabled arrow keeps the default tint, unlike the clear tint used
    // below.
    EXPECT_FALSE(bar->previousButton()->tintColor()) << "disabled but visible";
    EXPECT_TRUE(bar->nextButton()->isEnabled());

    // With neither neighbour, both arrows are disabled and tinted clear, which hides them.
    kykit::addResponderToolbar(*f.middle, nullptr, nullptr);
    EXPECT_NE(f.toolbar(), bar) << "a second call replaces the bar";
    bar = f.toolbar();
    for (const auto& arrow : {bar->previousButton(), bar->nextButton()}) {
        EXPECT_FALSE(arrow->isEnabled());
        EXPECT_EQ(arrow->tintColor(), UIColor::clear());
    }
    // Taps where the hidden arrows sit change nothing.
    f.tap(*f.middle);
    f.tap(bar->previousButton());
    f.tap(bar->nextButton());
    EXPECT_TRUE(f.middle->isFirstResponder()) << "the hidden arrows' places do nothing";
}

TEST(UIResponderToolbarTests, TheTitleFollowsTheInputAndCanBeLeftOut)
{
    Form f;
    // The fourth argument false leaves the title out: six items, with the flexible space at index
    // 4, right after the second fixed space.
    kykit::addResponderToolbar(*f.middle, f.first, f.last, false);
    auto items = f.toolbar()->items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_FALSE(f.toolbar()->titleButton());
    EXPECT_EQ(items[4]->systemItem(), UIBarButtonItem::SystemItem::flexibleSpace);

    auto notes = UITextView::make({20, 220, 320, 80});
    f.screen->view()->addSubview(notes);
    // A text view with the last field as its previous neighbour and nothing after it.
    kykit::addResponderToolbar(*notes, f.last, nullptr);
    auto bar = std::dynamic_pointer_cast<UIResponderToolbar>(notes->inputAccessoryView());
    ASSERT_TRUE(bar);
    // The title button is still made, but its title and title() are empty.
    ASSERT_TRUE(bar->titleButton());
    EXPECT_EQ(bar->titleButton()->title(), "") << "a text view has no placeholder";
    EXPECT_FALSE(bar->title());

    // Removal clears the input's accessory view.
    kykit::removeResponderToolbar(*notes);
    EXPECT_FALSE(notes->inputAccessoryView());
}

TEST(UIResponderToolbarTests, TheBarAsksForItsOwnHeight)
{
    Form f;
    kykit::addResponderToolbar(*f.middle, f.first, f.last);
    auto bar = f.toolbar();
    // The fitting size keeps the offered width and uses the bar's own height, 40 by default; after
    // setToolbarHeight(52), sizeToFit and sizeThatFits both use 52.
    EXPECT_EQ(bar->sizeThatFits({300, 0}), (CGSize{300, 40}));
    bar->setToolbarHeight(52);
    bar->sizeToFit();
    EXPECT_EQ(bar->frame().height, 52);
    EXPECT_EQ(bar->sizeThatFits({300, 0}).height, 52);
}

TEST(UIResponderToolbarTests, AnInputAndItsBarAreFreedTogether)
{
    Form f;
    std::weak_ptr<UIResponderToolbar> bar;
    std::weak_ptr<UITextField> field;
    {
        // The input is the only strong owner in this scope; when the scope ends the input is
        // freed, and the bar goes with it.
        auto input = UITextField::make({20, 220, 320, 36});
        kykit::addResponderToolbar(*input, f.first, f.last);
        bar = std::dynamic_pointer_cast<UIResponderToolbar>(input->inputAccessoryView());
        field = input;
        ASSERT_FALSE(bar.expired());
    }
    EXPECT_TRUE(field.expired()) << "the bar does not keep its input";
    EXPECT_TRUE(bar.expired()) << "nothing else keeps the bar";

    // A bar whose input is gone, or that never had one, does nothing on its actions.
    auto orphan = UIResponderToolbar::make(f.middle, f.first, f.last);
    {
        // configure is given no input and a neighbour that is freed at the end of this block.
        auto neighbour = UITextField::make({});
        orphan->configure(nullptr, neighbour, neighbour);
    }
    // The previous neighbour reads as empty once freed, and done, gotoPrevious and gotoNext return
    // without any visible effect.
    EXPECT_FALSE(orphan->previous());
    orphan->done();
    orphan->gotoPrevious();
    orphan->gotoNext();
    EXPECT_FALSE(orphan->title());
    // A bar made from a frame alone has no input and shows a title by default.
    auto framed = UIResponderToolbar::make(CGRect{0, 0, 320, 44});
    EXPECT_FALSE(framed->current());
    EXPECT_TRUE(framed->showTitle());
    framed->done();
}
