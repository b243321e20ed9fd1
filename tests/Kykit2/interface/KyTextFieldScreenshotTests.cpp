/*
 * Drives a full editing session with two KyTextFields, one in item-picker mode and one in duration
 * mode, linked by responder toolbars. A click focuses the colour field and another picks a row;
 * the test then checks that the bar sits on the picker, docked at the window's bottom, and that no
 * caret is drawn over the field. Next moves the focus and the picker to the duration field, Done
 * ends editing, and screenshots are saved along the way. Last, once the strong references are
 * dropped, the field, its bar and its picker must all be freed.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Kykit2/interface/KyTextField.h"
#include "Kykit2/interface/UIResponderToolbar.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using kykit::KyTextField;
using kykit::KyTextFieldMode;

TEST(KyTextFieldScreenshotTests, AFieldEditingWithItsPickerAndToolbar)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    auto screen = std::make_shared<UIViewController>();
    window->setFrame({0, 0, 360, 640});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // Qt gives keyboard focus only to widgets of the active window, so the window is made active
    // before any click.
    QApplication::setActiveWindow(window->widget());
    screen->view()->setBackgroundColor(UIColor::white());

    auto colour = KyTextField::make({20, 40, 320, 36});
    auto duration = KyTextField::make({20, 96, 320, 36});
    colour->setPlaceholder("Colour");
    duration->setPlaceholder("Duration");
    for (const auto& field : {colour, duration}) {
        field->setBackgroundColor(UIColor::white());
        screen->view()->addSubview(field);
    }
    duration->setMode(KyTextFieldMode::timeIntervalPicker);
    // 5400 seconds is 1 hour 30 minutes 0 seconds, the text checked after Done.
    duration->setTimeInterval(5400);
    colour->items = {"Red", "Green", "Blue", "Yellow"};
    colour->setMode(KyTextFieldMode::itemPicker);
    // Colour's bar has no previous field and duration as next; duration's bar has colour as
    // previous and no next.
    kykit::addResponderToolbar(*colour, nullptr, duration);
    kykit::addResponderToolbar(*duration, colour, nullptr);
    testing_support::pumpEvents();

    // (60, 58) lies inside the colour field, whose frame spans x 20–340 and y 40–76.
    pointer::click(*window, {60, 58});
    testing_support::pumpEvents();
    ASSERT_TRUE(colour->isFirstResponder());
    auto picker = colour->itemPicker();
    // The first row is empty by default, so row 0 is blank, row 1 is Red and row 2 is Green.
    const CGRect row = picker->rectForRow(2, 0);
    pointer::click(*window, picker->convertPoint({row.midX(), row.midY()}, nullptr));
    testing_support::pumpEvents();
    EXPECT_EQ(colour->text(), "Green");

    auto bar = std::dynamic_pointer_cast<kykit::UIResponderToolbar>(colour->inputAccessoryView());
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->window(), window);
    // Passing nullptr converts both boxes to window coordinates, so they can be compared with each
    // other and with the window's height.
    const CGRect barBox = bar->convertRect(bar->bounds(), nullptr);
    const CGRect pickerBox = picker->convertRect(picker->bounds(), nullptr);
    EXPECT_NEAR(barBox.maxY(), pickerBox.y, 0.5) << "the bar sits on the picker";
    EXPECT_NEAR(pickerBox.maxY(), window->bounds().height, 0.5) << "docked at the window's bottom";
    EXPECT_GT(barBox.y, colour->frame().maxY()) << "both under the field";

    auto shot = window->snapshot();
    ASSERT_TRUE(shot);
    testing_support::saveScreenshot(*shot, "kytextfield-item-picker.png");
    // Where the platform would stand the caret, after the text and above its lower-case letters,
    // the field stays white.
    const CGRect caret = colour->convertRect(colour->UITextField::caretRect(5), nullptr);
    ASSERT_GT(caret.height, 10);
    for (int dx = -1; dx <= 1; ++dx)
        for (double y : {caret.y + 2, caret.y + caret.height * 0.25}) {
            // Points are multiplied by the snapshot's scale to give pixels, sampled in three
            // columns around the caret's middle at two heights.
            const auto pixel = shot->pixelAt(int((caret.midX() + dx) * shot->scale()), int(y * shot->scale()));
            EXPECT_GT(pixel.r, 200) << "caret drawn at " << caret.midX() + dx << ", " << y;
        }

    // Next moves to the duration field, whose hours, minutes and seconds replace the list.
    auto next = bar->viewForItem(bar->nextButton());
    ASSERT_TRUE(next);
    pointer::click(*window, next->convertPoint({next->bounds().width / 2, next->bounds().height / 2}, nullptr));
    testing_support::pumpEvents();
    ASSERT_TRUE(duration->isFirstResponder());
    // Once duration takes the focus, the colour field's list picker is off screen and duration's
    // own picker is shown.
    EXPECT_EQ(picker->window(), nullptr);
    EXPECT_EQ(duration->itemPicker()->window(), window);
    auto second = window->snapshot();
    ASSERT_TRUE(second);
    testing_support::saveScreenshot(*second, "kytextfield-duration-picker.png");

    // Done takes the focus, and the picker and bar with it.
    auto durationBar = std::dynamic_pointer_cast<kykit::UIResponderToolbar>(duration->inputAccessoryView());
    ASSERT_TRUE(durationBar);
    auto done = durationBar->viewForItem(durationBar->doneButton());
    ASSERT_TRUE(done);
    pointer::click(*window, done->convertPoint({done->bounds().width / 2, done->bounds().height / 2}, nullptr));
    testing_support::pumpEvents();
    EXPECT_FALSE(duration->isFirstResponder());
    EXPECT_EQ(duration->itemPicker()->window(), nullptr);
    EXPECT_EQ(durationBar->window(), nullptr);
    EXPECT_EQ(duration->text(), "1 hour 30 min 0 sec");

    // A field and its bar and pickers are freed together.
    std::weak_ptr<UIView> goneBar = durationBar;
    std::weak_ptr<UIView> gonePicker = duration->itemPicker();
    std::weak_ptr<UIView> goneField = duration;
    // Each local strong reference is dropped, and the field is taken out of the view tree.
    durationBar.reset();
    done.reset();
    duration->removeFromSuperview();
    duration.reset();
    // Colour's bar was given duration as its next field, so it is removed before the expiry
    // checks.
    kykit::removeResponderToolbar(*colour);
    testing_support::pumpEvents();
    EXPECT_TRUE(goneField.expired());
    EXPECT_TRUE(goneBar.expired());
    EXPECT_TRUE(gonePicker.expired());
}
