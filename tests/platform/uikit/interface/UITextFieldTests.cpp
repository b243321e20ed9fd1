/*
 * Drives UITextField through a real Qt window. The fixture builds a 360 × 600 window with two
 * fields on a root screen, and taps and keys arrive as Qt input. The Events counters record each
 * control event the first field sends. The tests cover typing and its editingChanged count, Return
 * as the primary action, moving the keyboard between fields and a text view, docking input and
 * accessory views at the window bottom, where the caret stands and how wide it is, and how the
 * attributed placeholder is drawn. Keys go to whatever widget holds Qt's focus, so a test must
 * make a field first responder before it types.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UITextField.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/TextFieldWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Counts, per kind, the control events one field sends; each lambda captures this, so the Events
// must outlive the field's actions, as it does as a Fixture member.
struct Events {
    int began = 0, changed = 0, ended = 0, primary = 0;
    void watch(UITextField& field)
    {
        field.addAction([this](UIControl&) { ++began; }, UIControlEvents::editingDidBegin);
        field.addAction([this](UIControl&) { ++changed; }, UIControlEvents::editingChanged);
        field.addAction([this](UIControl&) { ++ended; }, UIControlEvents::editingDidEnd);
        field.addAction([this](UIControl&) { ++primary; }, UIControlEvents::primaryActionTriggered);
    }
};

struct Fixture {
    // The comma expression runs the Qt setup and stores true; declared first, it runs before the
    // members below, which build windows and so need the application.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    UITextFieldPtr first = UITextField::make({20, 40, 300, 36});
    UITextFieldPtr second = UITextField::make({20, 100, 300, 36});
    Events events;

    Fixture()
    {
        // 360 × 600 is the size the docking test's numbers come from.
        window->setFrame({0, 0, 360, 600});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Qt gives a widget keyboard focus only within the active window, and type and key below
        // depend on that focus.
        QApplication::setActiveWindow(window->widget());
        screen->view()->addSubview(first);
        screen->view()->addSubview(second);
        events.watch(*first);
        // Lets queued show and layout events settle before a test taps.
        testing_support::pumpEvents();
    }
    // Forcing the end of editing means no field holds the keyboard while the window and views go
    // away.
    ~Fixture() { screen->view()->endEditing(EndEditing::force); }

    // Clicks 40 points in from the field's left edge and 18 down, the vertical middle of a
    // 36-point field; for first that is (60, 58).
    void tap(const UITextFieldPtr& field) { pointer::click(*window, {field->frame().x + 40, field->frame().y + 18}); }
    // Keys go where Qt's keyboard focus is, as a person's do.
    static void type(const char* keys)
    {
        // A failing ASSERT here returns only from this helper, so the test goes on and fails on
        // its later expectations.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), keys);
    }
    static void key(Qt::Key key)
    {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
};

} // namespace

TEST(UITextFieldTests, TypingChangesTheTextAndSendsEditingChangedForEachKey)
{
    Fixture f;
    f.tap(f.first);
    ASSERT_TRUE(f.first->isFirstResponder());
    EXPECT_EQ(f.events.began, 1);

    // Each of the three clicks is its own edit, hence three editingChanged events.
    Fixture::type("abc");
    EXPECT_EQ(f.first->text(), "abc");
    EXPECT_EQ(f.events.changed, 3);
    Fixture::key(Qt::Key_Backspace);
    EXPECT_EQ(f.first->text(), "ab");
    EXPECT_EQ(f.events.changed, 4);

    // An emoji is two UTF-16 units, and one key takes it whole.
    f.first->setText("\U0001F600x");
    // The count stays at 4: setText in code sends no editingChanged.
    EXPECT_EQ(f.events.changed, 4) << "text set in code is no change";
    // End then y gives the text with the emoji, x, then y, and the count reaches 5; Home then
    // Delete removes the emoji and reaches 6.
    Fixture::key(Qt::Key_End);
    Fixture::type("y");
    Fixture::key(Qt::Key_Home);
    Fixture::key(Qt::Key_Delete);
    EXPECT_EQ(f.first->text(), "xy") << "the whole emoji goes at once";
    EXPECT_EQ(f.events.changed, 6);
}

TEST(UITextFieldTests, ReturnSendsThePrimaryActionAndKeepsTheKeyboard)
{
    Fixture f;
    f.tap(f.first);
    Fixture::type("go");
    Fixture::key(Qt::Key_Return);
    EXPECT_EQ(f.events.primary, 1);
    // Return sends primaryActionTriggered once, and the field stays first responder.
    EXPECT_TRUE(f.first->isFirstResponder()) << "return alone keeps the keyboard";
}

TEST(UITextFieldTests, TappingAnotherFieldMovesTheKeyboard)
{
    Fixture f;
    f.tap(f.first);
    Fixture::type("one");
    // The second field's tap ends the first field's editing, so ended reaches 1.
    f.tap(f.second);
    EXPECT_FALSE(f.first->isFirstResponder());
    EXPECT_TRUE(f.second->isFirstResponder());
    EXPECT_EQ(f.events.ended, 1);
    Fixture::type("two");
    EXPECT_EQ(f.first->text(), "one");
    EXPECT_EQ(f.second->text(), "two") << "keys follow the keyboard";
}

TEST(UITextFieldTests, EndEditingResignsTheField)
{
    Fixture f;
    // Making the field first responder from code gives Qt focus to its inner editor, as a tap
    // does.
    ASSERT_TRUE(f.first->becomeFirstResponder());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<detail::TextFieldWidget*>(f.first->widget())->editor());
    EXPECT_TRUE(f.screen->view()->endEditing(EndEditing::ifAllowed));
    EXPECT_FALSE(f.first->isFirstResponder());
    EXPECT_EQ(f.events.ended, 1);
    EXPECT_NE(QApplication::focusWidget(), static_cast<detail::TextFieldWidget*>(f.first->widget())->editor())
        << "keys no longer reach the field";
    // The field is no longer editing, so it resigns at once and ended stays at 1.
    EXPECT_TRUE(f.first->resignFirstResponder()) << "a field that is not editing resigns at once";
    EXPECT_EQ(f.events.ended, 1);
}

TEST(UITextFieldTests, TheInputViewsDockAtTheWindowBottomWhileEditing)
{
    Fixture f;
    auto input = UIView::make({0, 0, 10, 200});
    input->setBackgroundColor(UIColor{0, 0, 1, 1});
    auto accessory = UIView::make({0, 0, 10, 44});
    f.first->setInputView(input);
    f.first->setInputAccessoryView(accessory);
    EXPECT_EQ(input->window(), nullptr) << "not shown before editing";

    f.tap(f.first);
    testing_support::pumpEvents();
    // A 600-point window with a 200-point input view puts the view at y 400, and the 44-point
    // accessory just above it at 356. Both are stretched to the window's 360 width, whatever width
    // they were made with.
    ASSERT_EQ(input->window(), f.window);
    ASSERT_EQ(accessory->window(), f.window);
    const CGRect inputFrame = input->convertRect(input->bounds(), nullptr);
    const CGRect accessoryFrame = accessory->convertRect(accessory->bounds(), nullptr);
    EXPECT_EQ(inputFrame, (CGRect{0, 400, 360, 200}));
    EXPECT_EQ(accessoryFrame, (CGRect{0, 356, 360, 44}));
    EXPECT_EQ(f.window->snapshot()->pixelAt(180, 500), (UIImage::Pixel{255, 0, 0, 255})) << "the input view is drawn on top";

    // The dock takes no touches of its own: the second field above it still takes a tap.
    f.tap(f.second);
    EXPECT_TRUE(f.second->isFirstResponder());
    // Moving the keyboard to another field takes down the first field's docked views.
    EXPECT_EQ(input->window(), nullptr) << "gone with the first field's keyboard";
    EXPECT_EQ(accessory->window(), nullptr);

    f.tap(f.first);
    ASSERT_EQ(input->window(), f.window);
    f.screen->view()->endEditing(EndEditing::force);
    EXPECT_EQ(input->window(), nullptr);
}

TEST(UITextFieldTests, ATextViewDocksItsAccessoryAndTradesTheKeyboardWithAField)
{
    Fixture f;
    auto notes = UITextView::make({20, 200, 300, 100});
    f.screen->view()->addSubview(notes);
    struct Ends : UITextViewDelegate {
        int ended = 0;
        void textViewDidEndEditing(UITextView&) override { ++ended; }
    };
    auto ends = std::make_shared<Ends>();
    notes->setDelegate(ends);
    auto accessory = UIView::make({0, 0, 10, 40});
    notes->setInputAccessoryView(accessory);
    ASSERT_TRUE(notes->becomeFirstResponder());
    testing_support::pumpEvents();
    ASSERT_EQ(accessory->window(), f.window);
    // With no input view, the 40-point accessory sits alone at the bottom, 600 − 40 = 560.
    EXPECT_EQ(accessory->convertRect(accessory->bounds(), nullptr), (CGRect{0, 560, 360, 40}));

    f.tap(f.first);
    EXPECT_TRUE(f.first->isFirstResponder());
    EXPECT_FALSE(notes->isFirstResponder());
    EXPECT_EQ(accessory->window(), nullptr);
    EXPECT_EQ(ends->ended, 1) << "the text view hears that it lost the keyboard";

    ASSERT_TRUE(notes->becomeFirstResponder());
    EXPECT_FALSE(f.first->isFirstResponder()) << "the field hears that the text view took the keyboard";
    EXPECT_EQ(f.events.ended, 1);
    EXPECT_EQ(accessory->window(), f.window);
}

namespace {

// A field whose caretRect is always empty, used to show that the editor then draws no caret.
class CaretlessField : public UITextField {
public:
    using UITextField::UITextField;
    // Passes the Private tag that the inherited UITextField constructor takes.
    static std::shared_ptr<CaretlessField> make(CGRect frame) { return std::make_shared<CaretlessField>(Private{}, frame); }
    // An empty rect for every position; the test expects the editor's caret width to be 0 for it.
    CGRect caretRect(std::size_t) const override { return {}; }
};

int caretWidth(UITextField& field)
{
    // Reaches the Qt editor inside the field's widget; the cast assumes the field's widget is a
    // TextFieldWidget.
    auto* editor = static_cast<detail::TextFieldWidget*>(field.widget())->editor();
    // The caret width that the editor's style gives for that editor.
    return editor->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, editor);
}

} // namespace

TEST(UITextFieldTests, TheCaretStandsWhereCaretRectSaysOrNowhere)
{
    Fixture f;
    f.first->setText("wide text");
    const CGRect start = f.first->caretRect(0);
    // Position 9 is just after the last letter of the 9-letter "wide text".
    const CGRect end = f.first->caretRect(9);
    EXPECT_GT(start.height, 10);
    EXPECT_GT(end.x, start.x + 40) << "the caret moves with the position";
    // The end caret must still fall inside the field's 300-point width.
    EXPECT_LT(end.x, f.first->bounds().width);

    auto hidden = CaretlessField::make({20, 160, 300, 36});
    f.screen->view()->addSubview(hidden);
    ASSERT_TRUE(hidden->becomeFirstResponder());
    EXPECT_EQ(caretWidth(*hidden), 0);
    ASSERT_TRUE(f.first->becomeFirstResponder());
    EXPECT_GT(caretWidth(*f.first), 0);
}

TEST(UITextFieldTests, TheAttributedPlaceholderShowsOnlyWhileTheTextIsEmpty)
{
    Fixture f;
    NSAttributes red;
    red.foregroundColor = UIColor{1, 0, 0, 1};
    f.first->setAttributedPlaceholder(NSAttributedString("Name", red));
    EXPECT_EQ(f.first->placeholder(), "Name");
    // Counts snapshot pixels that are visible and strongly red: red above 180, with green and blue
    // below 100.
    auto redPixels = [&] {
        auto picture = f.first->snapshot();
        int n = 0;
        for (int y = 0; y < picture->pixelHeight(); ++y)
            for (int x = 0; x < picture->pixelWidth(); ++x) {
                const auto p = picture->pixelAt(x, y);
                n += p.a > 0 && p.r > 180 && p.g < 100 && p.b < 100;
            }
        return n;
    };
    EXPECT_GT(redPixels(), 20);
    // Scans column by column, so the first red pixel found is in the leftmost red column; it
    // returns that column in points, dividing by the snapshot's scale, or −1 when there is no red
    // at all.
    auto redLeft = [&] {
        auto picture = f.first->snapshot();
        for (int x = 0; x < picture->pixelWidth(); ++x)
            for (int y = 0; y < picture->pixelHeight(); ++y) {
                const auto p = picture->pixelAt(x, y);
                if (p.a > 0 && p.r > 180 && p.g < 100 && p.b < 100)
                    return x / picture->scale();
            }
        return -1.0;
    };
    EXPECT_LT(redLeft(), 20) << "left, as the field aligns";
    NSAttributes rightAligned = red;
    rightAligned.paragraphStyle = NSParagraphStyle{NSTextAlignment::right, NSLineBreakMode::byTruncatingTail};
    f.first->setAttributedPlaceholder(NSAttributedString("Name", rightAligned));
    // Right alignment inside the 300-point field puts the leftmost red pixel past 200 points.
    EXPECT_GT(redLeft(), 200) << "the placeholder's own paragraph style aligns it";
    f.first->setText("Ada");
    // Any text hides the placeholder, so no red pixel is left.
    EXPECT_EQ(redPixels(), 0);
    f.first->setPlaceholder("Plain");
    f.first->setText("");
    EXPECT_EQ(redPixels(), 0) << "a plain placeholder is grey";
    ASSERT_TRUE(f.first->attributedPlaceholder());
    // After setPlaceholder, the field still has an attributed placeholder, and it carries a
    // foreground color.
    EXPECT_TRUE(f.first->attributedPlaceholder()->attributesAt(0).foregroundColor.has_value());
}
