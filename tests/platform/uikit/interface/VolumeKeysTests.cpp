/*
 * Checks that volume keys sent to the window post one system volume notification per press, each
 * with the reason ExplicitVolumeChange. A held key's repeat and other keys post nothing, and a
 * slider holding keyboard focus neither takes the keys nor moves. An observer collects the reason
 * of each notification in order.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/interface/MPVolumeView.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

void press(QWidget* widget, int key, bool repeat = false)
{
    // A press and its release are sent synchronously, with no modifiers or text. repeat marks an
    // auto-repeat from a held key.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(widget, &event);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST(VolumeKeysTests, EachPressOfAVolumeKeyPostsAnExplicitVolumeChange)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    auto screen = std::make_shared<UIViewController>();
    window->setRootViewController(screen);
    // Where the camera screen puts it: in the hierarchy, out of sight and out of reach.
    auto volume = MPVolumeView::make({-std::numeric_limits<double>::max(), 0, 0, 0});
    // A frame at the far negative end of x with zero size covers no point a touch could reach.
    screen->view()->addSubview(volume);
    auto slider = UISlider::make({10, 10, 200, UISlider::kHeight});
    screen->view()->addSubview(slider);
    window->makeKeyAndVisible();
    testing_support::pumpEvents();

    std::vector<std::string> reasons;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(std::string(AVSystemControllerSystemVolumeDidChangeNotification),
        [&](const foundation::Notification& notification) {
            // Records "none" when a notification carries no reason, so a missing reason fails the
            // comparison below.
            const auto* reason = notification.value<std::string>(std::string(AVSystemControllerAudioVolumeChangeReasonNotificationParameter));
            reasons.push_back(reason ? *reason : "none");
        });
    press(window->widget(), Qt::Key_VolumeUp);
    press(window->widget(), Qt::Key_VolumeUp, true); // held: no second press
    press(window->widget(), Qt::Key_VolumeDown);
    press(window->widget(), Qt::Key_VolumeMute);
    press(window->widget(), Qt::Key_A);
    // A control with the keyboard does not swallow them.
    slider->widget()->setFocus(Qt::TabFocusReason);
    press(slider->widget(), Qt::Key_VolumeDown);
    // Four are counted: up, down, mute, and the down sent to the focused slider. The repeat and
    // the A key are not counted.
    EXPECT_EQ(reasons, std::vector<std::string>(4, "ExplicitVolumeChange"));
    // The slider keeps its starting value even though it had the focus when volume down arrived.
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(volume->hitTest({0, 0}, nullptr), nullptr);
}
