/*
 * Tests that uikit::publisher on a UIButton delivers each matching control event to each
 * subscriber with the button as sender, and that each subscription registers a target on the
 * button. Cancelling, dropping the handle or cancelling inside the callback removes that target
 * and stops delivery. Tapped bundles the Qt application, a button and a receive counter.
 */
#include <gtest/gtest.h>

#include "platform/combine/interface/UIControlPublisher.h"
#include "platform/uikit/interface/UIButton.h"
#include "support/interface/QtTestSupport.h"

namespace {

using uikit::UIButton;
using uikit::UIControlEvents;

struct Tapped {
    // Members initialise in declaration order, so the Qt application exists before the button is
    // made.
    bool qt = (testing_support::ensureQtApplication(), true);
    std::shared_ptr<UIButton> button = UIButton::make(uikit::UIButtonType::custom);
    int received = 0;

    combine::AnyCancellable subscribe()
    {
        // Captures this, so the Tapped must outlive the returned handle. Every delivery checks
        // that the sender is this button.
        return uikit::publisher(button, UIControlEvents::touchUpInside).sink([this](const std::shared_ptr<UIButton>& sender) {
            EXPECT_EQ(sender, button);
            ++received;
        });
    }
};

TEST(UIControlPublisherTests, EachEventReachesEverySubscriberWithTheControl)
{
    Tapped t;
    auto first = t.subscribe();
    auto second = t.subscribe();
    t.button->sendActions(UIControlEvents::touchUpInside);
    // touchDown is not subscribed, so received counts one event times two subscribers, which is 2.
    t.button->sendActions(UIControlEvents::touchDown);
    EXPECT_EQ(t.received, 2);
    // Each subscription added one target.
    EXPECT_EQ(t.button->allTargets().size(), 2u);
}

// Cancelled or dropped, a subscription leaves the control: no event reaches it, and none reaches
// into the freed object (the address sanitizer build checks the second).
TEST(UIControlPublisherTests, ACancelledSubscriptionReceivesNothingAlsoAfterItIsDestroyed)
{
    enum class End { cancel, destroy, cancelThenDestroy };
    // Each ending gets a fresh Tapped; SCOPED_TRACE labels any failure with the enum's index.
    for (End end : {End::cancel, End::destroy, End::cancelThenDestroy}) {
        SCOPED_TRACE(static_cast<int>(end));
        Tapped t;
        auto handle = t.subscribe();
        if (end != End::destroy)
            handle.cancel();
        if (end != End::cancel)
            handle = combine::AnyCancellable();
        t.button->sendActions(UIControlEvents::touchUpInside);
        EXPECT_EQ(t.received, 0);
        EXPECT_TRUE(t.button->allTargets().empty());
        // No entry is left behind for a target that is gone.
        EXPECT_TRUE(t.button->actions(nullptr, UIControlEvents::touchUpInside).empty());
    }
}

TEST(UIControlPublisherTests, CancelLeavesTheControlWhileTheSubscriptionLives)
{
    Tapped t;
    // Built directly so the subscription stays alive after cancel; asking for its actions then
    // shows that its entry was removed.
    auto subscription = uikit::UIControlSubscription<UIButton>::make(
        [&](const std::shared_ptr<UIButton>&) { ++t.received; }, t.button, UIControlEvents::touchUpInside);
    t.button->sendActions(UIControlEvents::touchUpInside);
    ASSERT_EQ(t.received, 1);
    subscription->cancel();
    EXPECT_TRUE(t.button->actions(subscription.get(), UIControlEvents::touchUpInside).empty());
    t.button->sendActions(UIControlEvents::touchUpInside);
    EXPECT_EQ(t.received, 1);
}

TEST(UIControlPublisherTests, ASubscriberMayCancelItselfWhileReceiving)
{
    Tapped t;
    combine::AnyCancellable handle;
    handle = uikit::publisher(t.button, UIControlEvents::touchUpInside).sink([&](const std::shared_ptr<UIButton>&) {
        ++t.received;
        // Cancelling inside the first delivery keeps the second event away.
        handle.cancel();
    });
    t.button->sendActions(UIControlEvents::touchUpInside);
    t.button->sendActions(UIControlEvents::touchUpInside);
    EXPECT_EQ(t.received, 1);
}

} // namespace
