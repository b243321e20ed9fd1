/*
 * Tests UITextView in a 300 × 300 window that is shown and active. Clicks and keys go to the Qt
 * editor inside the view's TextViewWidget, and delegates count or judge each edit the user makes.
 * The tests cover editing a view turned by a transform, measuring text height with sizeThatFits,
 * and a refused edit that must leave text, caret and scroll as they were.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <QGraphicsView>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/TextViewWidget.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Allows every edit and counts how often it was asked.
class Edits : public UITextViewDelegate {
public:
    int asked = 0;
    // The comma operator increments the count, then returns true.
    bool textViewShouldChangeText(UITextView&, NSRange, const std::string&) override { return ++asked, true; }
};

// A 300 × 300 window with an empty screen, shown and active, on the manual clock.
struct ActiveWindow {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();

    ActiveWindow()
    {
        window->setFrame({0, 0, 300, 300});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Makes the window active so Qt gives keyboard focus to the editor inside it.
        QApplication::setActiveWindow(window->widget());
    }
};

} // namespace

TEST(UITextViewTests, ATurnedTextViewStaysEditableWhereItIsDrawn)
{
    ActiveWindow f;
    auto& window = f.window;
    auto& screen = f.screen;

    // The view's centre is (150, 150); a quarter turn about it gives an upright box from x 130 to
    // 170 and from y 50 to 250.
    auto text = UITextView::make({50, 130, 200, 40});
    auto edits = std::make_shared<Edits>();
    text->setDelegate(edits);
    text->setText("Script");
    EXPECT_EQ(edits->asked, 0) << "text set in code is no edit";
    screen->view()->addSubview(text);
    text->setTransform(CGAffineTransform::rotation(std::numbers::pi / 2));
    // Upright now: 40 wide and 200 tall around the same centre.
    EXPECT_NEAR(text->frame().width, 40, 1e-9);

    auto* host = static_cast<TextViewWidget*>(text->widget());
    auto* viewport = host->graphicsView()->viewport();
    // A click near the lower end of the turned text view, where the text's end lies after the turn.
    const QPoint local = host->graphicsView()->mapFrom(window->widget(), QPoint(150, 240));
    // Mouse input of a Qt graphics view arrives on its viewport widget, so the click is sent
    // there.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, local);
    QApplication::processEvents();
    EXPECT_TRUE(text->isFirstResponder());
    QTest::keyClick(host->editor(), Qt::Key_End);
    QTest::keyClicks(host->editor(), "!");
    EXPECT_EQ(text->text(), "Script!");
    // Only the typed "!" asks the delegate; setText did not.
    EXPECT_EQ(edits->asked, 1);

    screen->view()->endEditing(EndEditing::force);
    EXPECT_FALSE(text->isFirstResponder());
}

TEST(UITextViewTests, ItMeasuresItsTextAndScrollsIt)
{
    testing_support::ensureQtApplication();
    auto text = UITextView::make({0, 0, 200, 60});
    text->setFont(UIFont::systemFont(17));
    text->setText("one");
    // Width 200 is what the text must fit; the test reads only the height of the result.
    const double oneLine = text->sizeThatFits({200, 0}).height;
    text->setText("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen");
    const double several = text->sizeThatFits({200, 0}).height;
    // The long text must take at least about two lines: twice one line's height, less a 16-point
    // allowance.
    EXPECT_GT(several, 2 * oneLine - 16);
    EXPECT_GT(text->sizeThatFits({100, 0}).height, several) << "narrower, taller";
    text->setTextContainerInset({20, 0, 20, 0});
    // Only the top and bottom insets are non-zero, and the measured height grows by 24, within 1
    // point.
    EXPECT_NEAR(text->sizeThatFits({200, 0}).height, several + 24, 1) << "the insets count";
}

namespace {

// Refuses every edit that leaves the text longer than the limit, and notes what it was asked.
class Limit : public UITextViewDelegate {
public:
    explicit Limit(std::size_t limit) : m_limit(limit) {}
    std::vector<std::pair<NSRange, std::string>> asked;
    // Records each asked range and text. The test below expects A and B to pass and C to be
    // refused with the limit at n + 2, so the length checked here already includes the edit being
    // asked about.
    bool textViewShouldChangeText(UITextView& view, NSRange range, const std::string& text) override
    {
        asked.emplace_back(range, text);
        return view.text().size() <= m_limit;
    }

private:
    std::size_t m_limit;
};

} // namespace

TEST(UITextViewTests, ARefusedEditIsPutBackWithTheCaretAndTheScrollWhereTheyWere)
{
    ActiveWindow f;
    auto& screen = f.screen;

    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line " + std::to_string(i) + "\n";
    auto text = UITextView::make({0, 0, 300, 120});
    text->setFont(UIFont::systemFont(17));
    // A limit of the text's length plus 2 lets two letters in and refuses a third.
    auto limit = std::make_shared<Limit>(lines.size() + 2);
    text->setDelegate(limit);
    text->setText(lines);
    screen->view()->addSubview(text);
    // More than 300 points of scroll, so a jump back to the top would show in the offset.
    ASSERT_GT(text->maximumContentOffset().y, 300);
    ASSERT_TRUE(text->becomeFirstResponder());
    auto* editor = static_cast<TextViewWidget*>(text->widget())->editor();
    // Ctrl+End moves the Qt caret to the end of the document.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    const std::size_t n = lines.size();

    QTest::keyClicks(editor, "AB");
    // Each insertion asks with a zero-length range at the caret: the first at n, the second at n +
    // 1.
    EXPECT_EQ(limit->asked, (std::vector<std::pair<NSRange, std::string>>{{{n, 0}, "A"}, {{n + 1, 0}, "B"}}));
    const double scrolled = text->contentOffset().y;
    EXPECT_EQ(scrolled, text->maximumContentOffset().y) << "at the end, where the caret is";
    QTest::keyClicks(editor, "C");
    EXPECT_EQ(limit->asked.back(), (std::pair<NSRange, std::string>{{n + 2, 0}, "C"}));
    EXPECT_EQ(text->text(), lines + "AB") << "the third letter is refused";
    // The caret stays after the two letters that were kept, at n + 2.
    EXPECT_EQ(editor->textCursor().position(), static_cast<int>(n + 2));
    EXPECT_EQ(text->contentOffset().y, scrolled) << "the view stays where the user was, not at the top";
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Backspace asks to replace one character at n + 1, the B, with nothing.
    EXPECT_EQ(limit->asked.back(), (std::pair<NSRange, std::string>{{n + 1, 1}, ""}));
    EXPECT_EQ(text->text(), lines + "A");
}
