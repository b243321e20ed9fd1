/*
 * Tests view controller lifecycles and presentation on a manual run loop. Each Logged controller
 * appends its name and callback to one shared log, so a test can compare the exact order of load,
 * appear and disappear calls. Animations move only when the test advances the loop, which lets it
 * stop halfway or wait past PresentationContainer::kDuration. Taps and keys go in through the
 * pointer helpers at window coordinates taken from the views' converted frames. Beyond plain
 * sheets, the tests cover presentation chains, alerts and how they answer keys and clicks,
 * navigation stacks, tab containers and split views.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIAlertController.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UISplitViewController.h"
#include "platform/uikit/interface/UITabBarController.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/PresentationContainer.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;

namespace {

// Writes its life into a shared log under its name.
class Logged : public UIViewController {
public:
    // Holds the log by reference, so the log must outlive the controller; in Fixture, log is
    // declared before root, and members are destroyed in reverse order, so root goes first.
    Logged(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void viewDidLoad() override { m_log.push_back(m_name + ".didLoad"); }
    void viewWillAppear(bool) override { m_log.push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log.push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log.push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log.push_back(m_name + ".didDisappear"); }
    // Used as a bar button item's action, so a Done button can close the presented stack.
    void close() { dismiss(Animated::yes); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

struct Fixture {
    // Runs the Qt setup before the window members below are built, as they are declared after it.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::vector<std::string> log;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<Logged> root = std::make_shared<Logged>("root", log);

    Fixture()
    {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Drops the root's own load and appear entries, so each test sees only what it causes.
        log.clear();
    }
    std::shared_ptr<Logged> make(const std::string& name) { return std::make_shared<Logged>(name, log); }
};

} // namespace

TEST(UIViewControllerTests, TheViewLoadsOnceOnFirstUse)
{
    testing_support::ensureQtApplication();
    std::vector<std::string> log;
    auto controller = std::make_shared<Logged>("screen", log);
    EXPECT_FALSE(controller->isViewLoaded());
    auto view = controller->view();
    // A second call returns the same view, and viewDidLoad has run once.
    EXPECT_EQ(controller->view(), view);
    EXPECT_EQ(log, (std::vector<std::string>{"screen.didLoad"}));
}

TEST(UIViewControllerTests, APageSheetLeavesThePresenterInSightAndFullScreenCoversIt)
{
    Fixture f;
    auto sheet = f.make("sheet");
    bool presented = false;
    f.root->present(sheet, Animated::yes, [&] { presented = true; });
    // An animated presentation logs the load and willAppear at once; didAppear and the completion
    // wait for the clock.
    EXPECT_EQ(f.log, (std::vector<std::string>{"sheet.didLoad", "sheet.willAppear"}));
    EXPECT_FALSE(presented);
    // Moves the manual clock just past the animation's length, so the presentation completes.
    f.loop.advance(detail::PresentationContainer::kDuration + 0.05);
    EXPECT_TRUE(presented);
    EXPECT_EQ(f.log.back(), "sheet.didAppear") << "the presenter heard nothing";
    EXPECT_EQ(f.root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), f.root);
    // A card below the safe area's top, over a dimmed presenter.
    EXPECT_EQ(sheet->view()->convertRect(sheet->view()->bounds(), nullptr).y, detail::PresentationContainer::kSheetTopGap);

    f.log.clear();
    sheet->dismiss(Animated::no);
    // A non-animated dismissal logs both disappear calls at once, and the page sheet leaves the
    // root's callbacks out.
    EXPECT_EQ(f.log, (std::vector<std::string>{"sheet.willDisappear", "sheet.didDisappear"}));
    EXPECT_FALSE(f.root->presentedViewController());

    f.log.clear();
    auto cover = f.make("cover");
    cover->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    f.root->present(cover, Animated::no);
    // Full screen hides the presenter, so root's disappear calls interleave with the cover's
    // appear calls.
    EXPECT_EQ(f.log, (std::vector<std::string>{"cover.didLoad", "root.willDisappear", "cover.willAppear", "root.didDisappear", "cover.didAppear"}));
    f.log.clear();
    f.root->dismiss(Animated::no);
    EXPECT_EQ(f.log, (std::vector<std::string>{"cover.willDisappear", "root.willAppear", "cover.didDisappear", "root.didAppear"}));
}

TEST(UIViewControllerTests, AScreenDismissedWhileItIsStillComingInReportsItsDisappearanceOnce)
{
    // Runs the same halfway dismissal for both styles, with a fresh fixture each time.
    for (auto style : {UIModalPresentationStyle::pageSheet, UIModalPresentationStyle::fullScreen}) {
        Fixture f;
        auto sheet = f.make("sheet");
        sheet->setModalPresentationStyle(style);
        bool presented = false;
        f.root->present(sheet, Animated::yes, [&] { presented = true; });
        f.loop.advance(detail::PresentationContainer::kDuration / 2);
        sheet->dismiss(Animated::yes);
        // Three durations is enough for the cut-short presentation and the dismissal to both end.
        f.loop.advance(detail::PresentationContainer::kDuration * 3);
        EXPECT_TRUE(presented) << "the presentation's completion still runs";
        EXPECT_EQ(std::ranges::count(f.log, std::string("sheet.didDisappear")), 1);
        EXPECT_EQ(std::ranges::count(f.log, std::string("sheet.didAppear")), 0);
        EXPECT_FALSE(f.root->presentedViewController());
        EXPECT_FALSE(sheet->presentingViewController());
        EXPECT_FALSE(f.root->view()->isHidden()) << "the presenter is in sight again";
    }
}

TEST(UIViewControllerTests, PresentingFromAScreenThatPresentsIsRefusedButTheTopOfTheChainMayPresent)
{
    Fixture f;
    // Captures log messages so the test can read the refusal's wording; it is uninstalled once
    // that is checked.
    auto capture = testing_support::LogCapture::install();
    auto first = f.make("first");
    auto second = f.make("second");
    f.root->present(first, Animated::no);
    bool secondShown = false;
    // The root is already presenting first, so this call is refused: second gets no presenter and
    // its completion never runs.
    f.root->present(second, Animated::no, [&] { secondShown = true; });
    EXPECT_FALSE(secondShown);
    EXPECT_FALSE(second->presentingViewController());
    ASSERT_FALSE(capture->messages().empty());
    EXPECT_NE(capture->messages().back().find("which is already presenting"), std::string::npos);
    capture->uninstall();

    // first is the top of the chain, so it may present, and the completion runs at once since
    // nothing is animated.
    first->present(second, Animated::no, [&] { secondShown = true; });
    EXPECT_TRUE(secondShown);
    EXPECT_EQ(f.root->presentedViewController(), first);
    EXPECT_EQ(first->presentedViewController(), second);

    // Dismissing the lower one takes the whole chain above it.
    f.root->dismiss(Animated::no);
    EXPECT_FALSE(f.root->presentedViewController());
    EXPECT_FALSE(second->presentingViewController());
    // The whole chain goes: second is left with no presenter and no window.
    EXPECT_FALSE(second->view()->window());
}

TEST(UIViewControllerTests, EscClosesASheetButNotTheRoot)
{
    Fixture f;
    auto sheet = f.make("sheet");
    f.root->present(sheet, Animated::no);
    pointer::key(*f.window, Qt::Key_Escape);
    // Advancing the clock lets the dismissal that Esc starts finish.
    f.loop.advance(1);
    EXPECT_FALSE(f.root->presentedViewController());
    pointer::key(*f.window, Qt::Key_Escape);
    // With nothing presented, Esc leaves the root visible.
    EXPECT_TRUE(f.root->isVisible()) << "the root stays";
}

TEST(UIViewControllerTests, AnAlertShowsItsActionsAndATapDismissesItThenCallsTheHandler)
{
    Fixture f;
    auto alert = UIAlertController::make("Title", "Message", UIAlertController::Style::alert);
    std::vector<std::string> chosen;
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, [&](UIAlertAction& a) { chosen.push_back(*a.title()); }));
    alert->addAction(UIAlertAction::make("Okay", UIAlertAction::Style::default_, [&](UIAlertAction& a) {
        chosen.push_back(*a.title());
        EXPECT_FALSE(f.root->presentedViewController()) << "the handler runs once the alert is gone";
    }));
    f.root->present(alert, Animated::no);
    // Lays the alert out, so its buttons have frames to read and click.
    f.window->layoutIfNeeded();
    ASSERT_EQ(alert->actionButtons().size(), 2u);
    EXPECT_EQ(alert->actionButtons()[0]->currentTitle(), "Cancel") << "two actions: cancel first";
    const CGRect okay = alert->actionButtons()[1]->convertRect(alert->actionButtons()[1]->bounds(), nullptr);
    pointer::click(*f.window, {okay.midX(), okay.midY()});
    // The handler waits until the dismissal ends, so nothing is chosen yet.
    EXPECT_TRUE(chosen.empty()) << "not before the dismissal ends";
    // After the clock advances, the Okay handler has run once, and by then the alert is no longer
    // presented.
    f.loop.advance(1);
    EXPECT_EQ(chosen, (std::vector<std::string>{"Okay"}));

    // Esc is the cancel action.
    auto again = UIAlertController::make(std::nullopt, "Message", UIAlertController::Style::alert);
    again->addAction(UIAlertAction::make("A", UIAlertAction::Style::default_));
    again->addAction(UIAlertAction::make("B", UIAlertAction::Style::default_));
    again->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel, [&](UIAlertAction&) { chosen.push_back("cancelled"); }));
    f.root->present(again, Animated::no);
    f.window->layoutIfNeeded();
    // With three actions, the cancel button comes last, while with two it came first.
    EXPECT_EQ(again->actionButtons().back()->currentTitle(), "Cancel") << "more than two: cancel last";
    pointer::key(*f.window, Qt::Key_Escape);
    f.loop.advance(1);
    EXPECT_EQ(chosen.back(), "cancelled");
}

TEST(UIViewControllerTests, EscAClickOutsideAndReturnAnswerAnAlertAsADesktopsDialogDoes)
{
    Fixture f;
    std::vector<std::string> chosen;
    using S = UIAlertAction::Style;
    // Each way a person can answer an alert, matched to a table case below.
    enum class Gesture { escape, clickOutside, clickOnCard, clickOnLastButton, returnKey };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, S>> actions;
        Gesture gesture;
        std::vector<std::string> chosen;
        bool closes;
        // Whether a cancel action is chosen when the alert is closed by Esc or by a click outside;
        // the default, true, is what the alert gives before any setChosenByLeaving call.
        bool cancelChosenByLeaving = true;
    };
    const Case cases[] = {
        {"Esc without a cancel action: nothing", {{"A", S::default_}, {"B", S::default_}}, Gesture::escape, {}, true},
        {"a click outside without one: nothing", {{"A", S::default_}, {"B", S::default_}, {"C", S::destructive}},
            Gesture::clickOutside, {}, true},
        {"a click outside with one: the cancel action", {{"Delete", S::destructive}, {"Keep", S::cancel}}, Gesture::clickOutside,
            {"Keep"}, true},
        {"a click on the card's text: nothing, and it stays", {{"A", S::default_}, {"B", S::default_}}, Gesture::clickOnCard, {},
            false},
        {"Return: the only action that is not a cancel", {{"Cancel", S::cancel}, {"Save", S::default_}}, Gesture::returnKey,
            {"Save"}, true},
        {"Return: the single action, a cancel", {{"Okay", S::cancel}}, Gesture::returnKey, {"Okay"}, true},
        {"Return among choices: nothing, and it stays", {{"A", S::default_}, {"B", S::default_}, {"Cancel", S::cancel}},
            Gesture::returnKey, {}, false},
        // A cancel action whose handler opens something is not what a person leaving asks for.
        {"Esc, the cancel action not chosen by leaving: nothing", {{"Okay", S::cancel}}, Gesture::escape, {}, true, false},
        {"a click outside, the cancel action not chosen by leaving: nothing", {{"A", S::default_}, {"Okay", S::cancel}},
            Gesture::clickOutside, {}, true, false},
        {"a click on that cancel action's button: chosen", {{"Okay", S::cancel}}, Gesture::clickOnLastButton, {"Okay"}, true,
            false},
        {"Return, that cancel action the single one: chosen", {{"Okay", S::cancel}}, Gesture::returnKey, {"Okay"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chosen.clear();
        auto alert = UIAlertController::make("Title", "A message", UIAlertController::Style::alert);
        for (const auto& [title, style] : c.actions)
            alert->addAction(UIAlertAction::make(title, style, [&chosen](UIAlertAction& a) { chosen.push_back(*a.title()); }));
        // Chosen by leaving is the default: only the cases that say otherwise set it.
        if (!c.cancelChosenByLeaving)
            for (const auto& action : alert->actions())
                action->setChosenByLeaving(false);
        f.root->present(alert, Animated::no);
        f.window->layoutIfNeeded();
        const CGRect card = alert->cardView()->convertRect(alert->cardView()->bounds(), nullptr);
        switch (c.gesture) {
        case Gesture::escape: pointer::key(*f.window, Qt::Key_Escape); break;
        case Gesture::returnKey: pointer::key(*f.window, Qt::Key_Return); break;
        // 40 points above the card's top edge, on the dimmed area outside it.
        case Gesture::clickOutside: pointer::click(*f.window, {card.midX(), card.y - 40}); break;
        // 24 points below the card's top, on its title and message rather than a button.
        case Gesture::clickOnCard: pointer::click(*f.window, {card.midX(), card.y + 24}); break;
        case Gesture::clickOnLastButton: {
            const auto& button = *alert->actionButtons().back();
            const CGRect b = button.convertRect(button.bounds(), nullptr);
            pointer::click(*f.window, {b.midX(), b.midY()});
            break;
        }
        }
        // Lets any dismissal finish and any handler run before the check.
        f.loop.advance(1);
        EXPECT_EQ(chosen, c.chosen);
        // closes says whether the gesture must have taken the alert away.
        EXPECT_EQ(!f.root->presentedViewController(), c.closes);
        // An alert still shown is closed with Esc; otherwise the next case's present would be
        // refused, since the root would already be presenting.
        if (f.root->presentedViewController()) {
            pointer::key(*f.window, Qt::Key_Escape);
            f.loop.advance(1);
            EXPECT_FALSE(f.root->presentedViewController()) << "Esc lets a person out of it";
        }
    }
}

// A choice among actions alone used to keep the 20 + 20 points of text margin, an empty band
// above its first button.
TEST(UIViewControllerTests, AnAlertWithNeitherTitleNorMessageBeginsWithItsFirstButton)
{
    Fixture f;
    struct Case {
        std::optional<std::string> title, message;
        bool band;
    };
    // An empty message counts as no message; a title or a message alone brings the text band back.
    for (const auto& c : {Case{std::nullopt, "", false}, Case{std::nullopt, std::nullopt, false}, Case{"Title", std::nullopt, true},
             Case{std::nullopt, "Message", true}}) {
        SCOPED_TRACE(c.title.value_or("no title") + ", " + c.message.value_or("no message"));
        auto alert = UIAlertController::make(c.title, c.message, UIAlertController::Style::alert);
        for (const char* title : {"Auto", "Built-in", "Headset"})
            alert->addAction(UIAlertAction::make(title, UIAlertAction::Style::default_));
        f.root->present(alert, Animated::no);
        f.window->layoutIfNeeded();
        const auto& card = *alert->cardView();
        const CGRect first = alert->actionButtons().front()->frame();
        // With no band, the first button sits at the card's top, and the card is exactly three
        // buttons tall.
        EXPECT_EQ(first.y == 0, !c.band) << "first button at " << first.y;
        EXPECT_EQ(card.bounds().height == 3 * first.height, !c.band) << "card " << card.bounds().height;
        // Esc closes the alert even without a cancel action, clearing the way for the next case's
        // present.
        pointer::key(*f.window, Qt::Key_Escape);
        f.loop.advance(1);
        ASSERT_FALSE(f.root->presentedViewController());
    }
}

TEST(UIViewControllerTests, ANavigationStackShowsItsTopWithTitleBackAndBarItems)
{
    Fixture f;
    auto first = f.make("first");
    first->setTitle("Settings");
    auto navigation = UINavigationController::make(first);
    f.root->present(navigation, Animated::no);
    // Presenting the stack loads and shows only its top, and the root logs nothing.
    EXPECT_EQ(f.log, (std::vector<std::string>{"first.didLoad", "first.willAppear", "first.didAppear"}));
    auto bar = navigation->navigationBar();
    EXPECT_EQ(bar->titleLabel()->text(), "Settings");
    EXPECT_TRUE(bar->backButton()->isHidden());

    first->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::make(UIBarButtonItem::SystemItem::done, first, Selector::make<&Logged::close>("close:")));
    ASSERT_EQ(bar->rightButtons().size(), 1u);
    EXPECT_EQ(bar->rightButtons()[0]->currentTitle(), "Done");
    EXPECT_EQ(first->navigationItem().rightBarButtonItem()->action().name(), "close:");

    f.log.clear();
    auto second = f.make("second");
    second->setTitle("About");
    navigation->pushViewController(second, Animated::yes);
    // The push interleaves first's disappear calls with second's load and appear calls, the same
    // order a full-screen present gives.
    EXPECT_EQ(f.log, (std::vector<std::string>{"first.willDisappear", "second.didLoad", "second.willAppear", "first.didDisappear", "second.didAppear"}));
    EXPECT_EQ(second->navigationController(), navigation);
    EXPECT_EQ(bar->titleLabel()->text(), "About");
    EXPECT_FALSE(bar->backButton()->isHidden());
    // The back button carries the previous screen's title, Settings.
    EXPECT_EQ(bar->backButton()->currentTitle(), "\u2039 Settings");

    f.window->layoutIfNeeded();
    const CGRect back = bar->backButton()->convertRect(bar->backButton()->bounds(), nullptr);
    pointer::click(*f.window, {back.midX(), back.midY()});
    EXPECT_EQ(navigation->topViewController(), first);
    // Tapping back pops second, and second no longer has a parent.
    EXPECT_FALSE(second->parent());

    // Done (the bar item's action) closes the presented stack.
    f.window->layoutIfNeeded();
    const CGRect done = bar->rightButtons()[0]->convertRect(bar->rightButtons()[0]->bounds(), nullptr);
    pointer::click(*f.window, {done.midX(), done.midY()});
    // Done calls first's close, which dismisses the stack once the clock advances.
    f.loop.advance(1);
    EXPECT_FALSE(f.root->presentedViewController());
}

TEST(UIViewControllerTests, TabAndSplitContainersHoldTheirChildrenAndShowTheSelection)
{
    Fixture f;
    auto a = f.make("a"), b = f.make("b");
    auto tabs = UITabBarController::make();
    tabs->setViewControllers({a, b}, Animated::no);
    tabs->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    f.root->present(tabs, Animated::no);
    EXPECT_EQ(tabs->selectedViewController(), a);
    EXPECT_TRUE(a->isVisible());
    // Only the selected tab's view loads; b loads when it is selected.
    EXPECT_FALSE(b->isViewLoaded()) << "an unselected tab loads nothing";
    f.log.clear();
    tabs->setSelectedIndex(1);
    // Switching tabs gives the same interleaved order as a push.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a.willDisappear", "b.didLoad", "b.willAppear", "a.didDisappear", "b.didAppear"}));
    EXPECT_EQ(b->parent(), tabs);
    f.root->dismiss(Animated::no);

    auto split = UISplitViewController::make();
    auto primary = f.make("primary"), secondary = f.make("secondary");
    // Setting the controllers makes the split their parent even before it is shown.
    split->setViewControllers({primary, secondary});
    EXPECT_EQ(split->viewControllers().size(), 2u);
    EXPECT_EQ(secondary->parent(), split);
}

TEST(UIViewControllerTests, ASplitViewShowsBothColumnsWhenWideAndOnlyTheSecondaryWhenNarrow)
{
    Fixture f;
    auto split = UISplitViewController::make();
    auto primary = f.make("primary"), secondary = f.make("secondary");
    split->setViewControllers({primary, secondary});
    split->setModalPresentationStyle(UIModalPresentationStyle::fullScreen);
    f.window->setFrame({0, 0, 800, 600});
    f.root->present(split, Animated::no);
    f.window->layoutIfNeeded();
    EXPECT_TRUE(primary->isVisible());
    // At 800 points wide, both columns show, and the primary keeps its fixed width.
    EXPECT_EQ(primary->view()->frame().width, UISplitViewController::kPrimaryWidth);
    // The secondary starts at the primary's right edge, allowing one point less.
    EXPECT_GT(secondary->view()->frame().x, UISplitViewController::kPrimaryWidth - 1);

    f.log.clear();
    f.window->setFrame({0, 0, 400, 600});
    // Narrowing to 400 hides the primary with only its disappear calls, and the secondary fills
    // the whole window.
    EXPECT_EQ(f.log, (std::vector<std::string>{"primary.willDisappear", "primary.didDisappear"}));
    EXPECT_EQ(secondary->view()->frame(), (CGRect{0, 0, 400, 600}));
}
