/*
 * Builds a form with two text fields and a wrapping label with two underlined links. The first
 * field gets a date picker as its input view and a toolbar as its accessory. A simulated click
 * focuses the first field and Qt key events type into it; after that the window's widget is
 * grabbed and dark pixels are counted per region. The window is made key and the Qt active window
 * before the click, so that the click gives focus to a widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIDatePicker.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITextField.h"
#include "platform/uikit/interface/UIToolbar.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Counts pixels whose grey level is under 90. QRect's right() and bottom() are inclusive, so
// QRect(25, 65, 200, 30) covers x from 25 to 224 and y from 65 to 94.
int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 90;
    return n;
}

} // namespace

// The whole window as Qt shows it, the line editor of the editing field included; saved into
// screenshots/ beside bin/ in the build tree for a person to look at.
TEST(TextInputScreenshotTests, AnEditedFieldWithADockedDatePickerAToolbarAndAnUnderlinedLabel)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    window->setFrame({0, 0, 390, 700});
    auto screen = std::make_shared<UIViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // Without an active Qt window, the click below would leave QApplication::focusWidget() null.
    QApplication::setActiveWindow(window->widget());
    auto root = screen->view();
    root->setBackgroundColor(UIColor{0.95, 0.95, 0.97, 1});

    auto title = UITextField::make({20, 60, 350, 40});
    title->setBackgroundColor(UIColor::white());
    title->setPlaceholder("Title");
    auto name = UITextField::make({20, 112, 350, 40});
    name->setBackgroundColor(UIColor::white());
    name->setPlaceholder("Your name");

    auto picker = UIDatePicker::make();
    picker->setTimeZone("UTC");
    picker->setDatePickerMode(UIDatePickerMode::dateAndTime);
    // The picker is given a fixed time zone so the date it shows does not depend on the machine.
    picker->setDate(foundation::Date::fromTimeIntervalSince1970(1796641200)); // 2026-12-07 11:00 UTC
    picker->setBackgroundColor(UIColor::white());
    // The picker takes the place of a keyboard while this field edits. The last check below looks
    // for its wheels in the bottom 216 points.
    title->setInputView(picker);
    auto bar = UIToolbar::make();
    auto previous = UIBarButtonItem::make(std::string("\u2039"), UIBarButtonItem::Style::plain, nullptr, {});
    previous->setEnabled(false);
    // The one spacer item is placed twice in the items list, on either side of the "next" button.
    auto gap = UIBarButtonItem::make(UIBarButtonItem::SystemItem::fixedSpace, nullptr, {});
    gap->setWidth(24);
    auto next = UIBarButtonItem::make(std::string("\u203A"), UIBarButtonItem::Style::plain, nullptr, {});
    auto caption = UIBarButtonItem::make(std::string("Title"), UIBarButtonItem::Style::plain, nullptr, {});
    caption->setTintColor(UIColor{0.5, 0.5, 0.5, 1});
    auto flexible = UIBarButtonItem::make(UIBarButtonItem::SystemItem::flexibleSpace, nullptr, {});
    auto done = UIBarButtonItem::make(UIBarButtonItem::SystemItem::done, nullptr, {});
    // The flexible space pushes "done" to the right end of the bar.
    bar->setItems({previous, gap, next, gap, caption, flexible, done});
    title->setInputAccessoryView(bar);

    auto label = UILabel::make({20, 180, 350, 50});
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignment::center);
    label->setFont(UIFont::systemFont(15));
    // The emoji takes two UTF-16 units, which the ranges found below already account for.
    NSAttributedString text("Read the terms of use \U0001F4C4 and the privacy policy before you start.");
    NSAttributes link;
    link.underlineStyle = NSUnderlineStyle::single;
    link.foregroundColor = kSystemBlue;
    // rangeOfString gives the first match in UTF-16 units, and the link attributes are applied
    // over that range.
    text.addAttributes(link, text.rangeOfString("terms of use"));
    text.addAttributes(link, text.rangeOfString("privacy policy"));
    label->setAttributedText(text);

    for (auto view : std::initializer_list<std::shared_ptr<UIView>>{title, name, label})
        root->addSubview(view);
    testing_support::pumpEvents();
    // The point (60, 80) lies inside the title field, which spans x from 20 to 370 and y from 60
    // to 100.
    pointer::click(*window, {60, 80});
    ASSERT_TRUE(title->isFirstResponder());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The keys go to the focused Qt widget, the field's line editor.
    QTest::keyClicks(QApplication::focusWidget(), "Team meeting");
    window->layoutIfNeeded();
    // Events are pumped after layout so the typed text and the docked views are painted before the
    // grab.
    testing_support::pumpEvents();

    const QImage picture = window->widget()->grab().toImage();
    // The sampled region lies 5 points inside the title field. Dark text shows only if the typing
    // reached it.
    EXPECT_GT(darkPixels(picture, QRect(25, 65, 200, 30)), 40) << "the typed text shows in the editing field";
    // The name field spans y from 112 to 152. Its placeholder is drawn in grey above the threshold
    // of 90, so the count must be zero.
    EXPECT_EQ(darkPixels(picture, QRect(25, 117, 200, 30)), 0) << "only the grey placeholder in the other";
    // The region starts at y = 700 − 216 = 484.
    EXPECT_GT(darkPixels(picture, QRect(0, 700 - 216, 390, 216)), 100) << "the wheels' titles at the bottom";

    // The device pixel ratio becomes the image's scale, so the saved file keeps the grab's size.
    const auto saved = detail::uiImage(picture, picture.devicePixelRatio());
    ASSERT_TRUE(saved);
    testing_support::saveScreenshot(*saved, "text-input-screen.png");
    // Forcing an end to editing makes the field give up first-responder status before the test's
    // objects go.
    root->endEditing(EndEditing::force);
}
