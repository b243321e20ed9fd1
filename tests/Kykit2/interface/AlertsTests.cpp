/*
 * Tests the kit's alert helpers against a window whose root controller receives the presentations.
 * Each helper posts its presentation to the main queue, so the tests advance the run loop one turn
 * before looking for an alert. The checks cover action order with the cancel button last, no
 * cancel button without a cancel title, a second alert presented over one already showing, and two
 * alerts posted from another thread in one turn both appearing in order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Kykit2/interface/Alerts.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

struct Fixture {
    // Creates the Qt application before the window members that follow.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();

    Fixture()
    {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    // Empty when nothing is presented or the presented controller is not an alert.
    std::shared_ptr<UIAlertController> shown() const { return std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController()); }
    static std::vector<std::string> titles(const UIAlertController& alert)
    {
        std::vector<std::string> result;
        for (const auto& action : alert.actions())
            result.push_back(action->title().value_or("(none)") + (action->style() == UIAlertAction::Style::cancel ? "/cancel" : ""));
        return result;
    }
};

} // namespace

TEST(AlertsTests, TheActionsComeInOrderWithTheCancelButtonLastAndThePresentationAfterTheCall)
{
    Fixture f;
    bool cancelled = false;
    kykit::showAlert("Title", "Message", "Cancel",
        std::vector{kykit::makeAlertAction("A", UIAlertAction::Style::default_), kykit::makeAlertAction("B", UIAlertAction::Style::destructive)},
        f.screen, [&](UIAlertAction&) { cancelled = true; });
    // Presenting synchronously would fail this check; the alert appears only after a run-loop
    // turn.
    EXPECT_FALSE(f.screen->presentedViewController()) << "nothing before the main queue's next turn";
    f.loop.advance(1);
    auto alert = f.shown();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertController::Style::alert);
    EXPECT_EQ(alert->alertTitle(), "Title");
    EXPECT_EQ(alert->message(), "Message");
    EXPECT_EQ(Fixture::titles(*alert), (std::vector<std::string>{"A", "B", "Cancel/cancel"}));
    // Choosing the last action, the cancel one; its handler runs on the following turn, hence the
    // advance before checking it.
    alert->chooseAction(alert->actions().back());
    f.loop.advance(1);
    EXPECT_TRUE(cancelled);

    // Without a cancel title there is no cancel button, whatever handler comes along.
    kykit::showAlert(std::nullopt, "Only actions", std::nullopt, std::vector{kykit::makeAlertAction("A", UIAlertAction::Style::default_)},
        f.screen, [](UIAlertAction&) {});
    // f.shown() is dereferenced after this turn, so the new alert must now be the screen's
    // presented controller.
    f.loop.advance(1);
    EXPECT_EQ(Fixture::titles(*f.shown()), (std::vector<std::string>{"A"}));
}

TEST(AlertsTests, ASecondAlertWhileOneShowsIsPresentedOverItNotDropped)
{
    Fixture f;
    kykit::showMessageAlert("The first error", f.screen);
    f.loop.advance(1);
    auto first = f.shown();
    ASSERT_TRUE(first);
    // A message alert carries a single cancel-style OK button.
    EXPECT_EQ(Fixture::titles(*first), (std::vector<std::string>{"OK/cancel"})) << "the kit's Okay";

    kykit::showErrorAlert(foundation::NSError::withDescription("Test", 1, "The second error"), f.screen);
    f.loop.advance(1);
    // The second alert is presented by the first alert, not by the screen.
    auto second = std::dynamic_pointer_cast<UIAlertController>(first->presentedViewController());
    ASSERT_TRUE(second) << "the second error is seen";
    EXPECT_EQ(second->message(), "The second error");

    // Both posted in one turn, from another thread: both are shown, in order.
    f.screen->dismiss(Animated::no);
    // Joining before the turn guarantees both posts are queued when the loop advances once.
    std::thread([&] {
        kykit::showMessageAlert("one", f.screen);
        kykit::showMessageAlert("two", f.screen);
    }).join();
    f.loop.advance(1);
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->message(), "one");
    auto top = std::dynamic_pointer_cast<UIAlertController>(f.shown()->presentedViewController());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->message(), "two");
}
