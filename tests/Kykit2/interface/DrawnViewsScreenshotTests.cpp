/*
 * Builds one window that holds every custom-drawn view of the kit, gives the first text field the
 * focus with a simulated click so its responder toolbar docks, and saves a snapshot for a person
 * to look at. The steps run in a fixed order: the Qt application and a manual run loop, then the
 * window and its root controller, then the views, then layout and an event pump before the click,
 * and the snapshot last. Only the focus and the existence of the snapshot are asserted; the
 * picture itself is never compared.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/ChevronView.h"
#include "Kykit2/interface/CircularPlusButton.h"
#include "Kykit2/interface/GradientView.h"
#include "Kykit2/interface/RoundRectButton.h"
#include "Kykit2/interface/RowView.h"
#include "Kykit2/interface/ShapeView.h"
#include "Kykit2/interface/UIResponderToolbar.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITextField.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using namespace kykit;

// Every drawn view of the kit in one window, with a field's toolbar docked, for a person to look at.
TEST(DrawnViewsScreenshotTests, Gallery)
{
    testing_support::ensureQtApplication();
    // The loop is a local, so it lasts until the end of the test, past the final endEditing and
    // event pump.
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    auto screen = std::make_shared<UIViewController>();
    window->setFrame({0, 0, 360, 640});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto root = screen->view();
    root->setBackgroundColor(UIColor::white());

    auto gradient = GradientView::make({0, 0, 360, 120});
    gradient->setBeginColor(UIColor{0.25, 0.55, 0.95, 1});
    gradient->setEndColor(UIColor{0.05, 0.15, 0.4, 1});
    root->addSubview(gradient);

    auto star = ShapeView::make({20, 20, 80, 80});
    star->setFillColor(UIColor{1, 0.8, 0.1, 1});
    star->setLineWidth(2);
    star->setLineColor(UIColor::white());
    // Points are fractions of the view's bounds, so (0.5, 0) is the top middle and (1, 0.38) the
    // right tip; the ten points alternate between outer tips and inner corners.
    const CGPoint points[] = {{0.5, 0}, {0.62, 0.36}, {1, 0.38}, {0.7, 0.6}, {0.8, 1}, {0.5, 0.76}, {0.2, 1}, {0.3, 0.6},
        {0, 0.38}, {0.38, 0.36}};
    for (std::size_t i = 0; i < std::size(points); ++i)
        star->setPoint(i * 2 + 1, points[i]); // unset points between them are skipped
    root->addSubview(star);

    const char* directions[] = {"left", "up", "down", "right"};
    for (int i = 0; i < 4; ++i) {
        // Chevron boxes are 44 wide and start 52 apart, so 8 points separate them: x is 130, 182,
        // 234 and 286, and the last ends at 330, inside the 360-wide window.
        auto chevron = ChevronView::make({130.0 + i * 52, 38, 44, 44});
        chevron->setDirection(directions[i]);
        chevron->setColor(UIColor::white());
        chevron->setLineWidth(2);
        root->addSubview(chevron);
    }

    // "middle" appears twice, so the four 44-high rows stacked from y 140 to 316 show a top, two
    // middles and a bottom.
    const char* positions[] = {"top", "middle", "middle", "bottom"};
    for (int i = 0; i < 4; ++i) {
        auto row = RowView::make({0, 140.0 + i * 44, 360, 44});
        row->setPosition(positions[i]);
        row->setLineColor(UIColor::gray());
        auto label = UILabel::make({16, 0, 300, 44});
        label->setText(std::string("Row at ") + positions[i]);
        row->addSubview(label);
        root->addSubview(row);
    }

    auto save = RoundRectButton::make({20, 330, 150, 44});
    save->setCornerRadius(10);
    save->setBorderWidth(2);
    save->setFillColor(UIColor{0.9, 0.95, 1, 1});
    save->setBorderColor(UIColor{0.1, 0.4, 0.9, 1});
    save->setTitle("Save", UIControlState::normal);
    save->setTitleColor(UIColor{0.1, 0.4, 0.9, 1}, UIControlState::normal);
    // This button gets its colours, border and radius through separate setters and then calls
    // updateBackgroundImages; the pill below passes its colours and 22 to make in a single call.
    save->updateBackgroundImages();
    root->addSubview(save);
    auto pill = RoundRectButton::make(UIColor{0.2, 0.7, 0.3, 1}, UIColor{0.1, 0.5, 0.2, 1}, std::nullopt, UIColor::lightGray(), 22);
    pill->setFrame({190, 330, 150, 44});
    pill->setTitle("Continue", UIControlState::normal);
    pill->setTitleColor(UIColor::white(), UIControlState::normal);
    root->addSubview(pill);

    auto plus = CircularPlusButton::make({20, 390, 44, 44});
    root->addSubview(plus);
    // A 60×40 frame, wider than high, shows how the plus button draws in a box that is not square.
    auto wide = CircularPlusButton::make({80, 392, 60, 40});
    wide->setCircleColor(UIColor{0.85, 0.2, 0.2, 1});
    root->addSubview(wide);

    auto first = UITextField::make({160, 392, 180, 36});
    first->setBackgroundColor(UIColor::white());
    first->setPlaceholder("First name");
    auto second = UITextField::make({160, 440, 180, 36});
    second->setBackgroundColor(UIColor::white());
    second->setPlaceholder("Last name");
    root->addSubview(first);
    root->addSubview(second);
    // The first field's toolbar has no previous field and has the second field as its next.
    addResponderToolbar(*first, nullptr, second);

    // Layout and an event pump run first so the field has its place in the window; (90, 18) is the
    // centre of the 180×36 field, and passing nullptr converts it to window coordinates.
    window->layoutIfNeeded();
    testing_support::pumpEvents();
    pointer::click(*window, first->convertPoint({90, 18}, nullptr));
    testing_support::pumpEvents();
    ASSERT_TRUE(first->isFirstResponder());

    auto shot = window->snapshot();
    ASSERT_TRUE(shot);
    testing_support::saveScreenshot(*shot, "kit-drawn-views.png");
    // Ending editing by force takes the focus from the field before the window and the views go
    // out of scope.
    root->endEditing(EndEditing::force);
    testing_support::pumpEvents();
}
