// The teleprompter over the camera screen's preview: the script as it is typed, kept on every way
// out of editing and across a relaunch, its length limit, and its page scroll.

#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsView>
#include <QTest>

#include <gtest/gtest.h>

#include "Bivista_Pro/app/ConnectivityController.h"
#include "ProgramFixture.h"
#include "ScreenFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/TextViewWidget.h"

using namespace bivista;
using testing_support::ScreenFixture;

namespace {

// A script of words and lines, `units` characters long.
std::string scriptOf(std::size_t units, char letter)
{
    std::string text;
    while (text.size() < units)
        text += (text.size() % 60 == 59) ? '\n' : (text.size() % 6 == 5 ? ' ' : letter);
    return text;
}

void withTeleprompter(ScreenFixture& s)
{
    s.app.setEnableTeleprompter(true);
}

uikit::UITextView& script(ScreenFixture& f)
{
    return *f.screen->controls().textPromptView;
}

// A click into the script, where a person starts editing, then the caret to the text's end.
void startEditing(ScreenFixture& f)
{
    QApplication::setActiveWindow(f.window->widget());
    auto* host = static_cast<uikit::TextViewWidget*>(script(f).widget());
    QTest::mouseClick(host->graphicsView()->viewport(), Qt::LeftButton, {}, QPoint(195, 100));
    QApplication::processEvents();
    ASSERT_TRUE(script(f).isFirstResponder());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
}

// Keys go where the keyboard's focus is, as they do for a person.
void type(const std::string& text)
{
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
}

void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

} // namespace

TEST(CameraScreenTeleprompterTests, TheFirstScriptIsTheDefaultAndAnEditIsKeptOnEveryWayOutAndAfterARelaunch)
{
    // A first launch: nothing stored (another test of this process may have stored a script).
    const auto firstLaunch = [](ScreenFixture& s) { s.defaults->removeObject("textPrompt"); };
    {
        ScreenFixture first({}, firstLaunch);
        first.show();
        EXPECT_EQ(script(first).text(), "Enter your script here");
        EXPECT_TRUE(script(first).isHidden()) << "until the setting is on";
    }
    struct WayOut {
        const char* name;
        void (*leave)(ScreenFixture&);
    };
    const WayOut ways[] = {
        {"a tap on the preview", [](ScreenFixture& f) { pointer::click(*f.window, {195, 600}); }},
        {"the teleprompter hidden", [](ScreenFixture& f) { f.screen->setTeleprompterShown(false); }},
        {"the background", [](ScreenFixture&) {
             foundation::NotificationCenter::defaultCenter().post(std::string(uikit::UIApplicationDidEnterBackgroundNotification));
         }},
        {"the quit", [](ScreenFixture&) {
             foundation::NotificationCenter::defaultCenter().post(std::string(uikit::UIApplicationWillTerminateNotification));
         }},
    };
    std::string expected = "Enter your script here";
    for (const auto& way : ways) {
        {
            ScreenFixture f({}, withTeleprompter);
            f.show();
            EXPECT_EQ(script(f).text(), expected) << way.name;
            startEditing(f);
            const std::string added = std::string(" ") + way.name;
            type(added);
            expected += added;
            // While the script is edited the arrows move its caret, not the layout or the window.
            f.layout->setLayout(LayoutMode::pipSquare);
            f.layout->setPipPosition(PipPosition::mid);
            key(Qt::Key_Left);
            key(Qt::Key_Right);
            key(Qt::Key_Up, Qt::ShiftModifier);
            key(Qt::Key_Down);
            EXPECT_EQ(f.layout->layout(), LayoutMode::pipSquare) << way.name;
            EXPECT_EQ(f.layout->pipPosition(), PipPosition::mid) << way.name;
            EXPECT_EQ(f.app.textPrompt(), expected.substr(0, expected.size() - added.size())) << way.name << ": stored only on the way out";
            way.leave(f);
            f.settle();
            EXPECT_EQ(f.app.textPrompt(), expected) << way.name;
        }
        // The next screen, over the preferences read afresh from their file, starts with it.
    }
}

// A screenshot run may stand beside the window, which may have stored a newer script since the
// run read its own: on its way out the run leaves the stored one alone.
TEST(CameraScreenTeleprompterTests, AScreenshotRunLeavesTheStoredScriptToTheWindowBesideIt)
{
    ScreenFixture f({}, withTeleprompter);
    f.show();
    auto& application = uikit::UIApplication::shared();
    application.setScreenshotRun(true);
    f.app.setTextPrompt("The window's newer script");
    for (auto leaving : {uikit::UIApplicationDidEnterBackgroundNotification, uikit::UIApplicationWillTerminateNotification})
        foundation::NotificationCenter::defaultCenter().post(std::string(leaving));
    f.settle();
    application.setScreenshotRun(false);
    EXPECT_EQ(f.app.textPrompt(), "The window's newer script");
}

TEST(CameraScreenTeleprompterTests, AnEditPastTheLimitIsRefusedWithANoticeAndLeavesTheScriptAsItWas)
{
    const std::string nearly = scriptOf(MainViewController::kScriptLimit - 10, 'a');
    ScreenFixture f({}, [&](ScreenFixture& s) {
        withTeleprompter(s);
        s.app.setTextPrompt(nearly);
    });
    f.show();
    ASSERT_EQ(script(f).text().size(), nearly.size());
    startEditing(f);
    type("0123456789"); // exactly at the limit: taken
    EXPECT_EQ(script(f).text().size(), MainViewController::kScriptLimit);
    EXPECT_EQ(f.alert(), nullptr);

    type("x");
    EXPECT_EQ(script(f).text(), nearly + "0123456789") << "one more is refused";
    f.settle();
    auto alert = f.alert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().value_or("").find("100,000"), std::string::npos);
    EXPECT_EQ(f.app.textPrompt(), nearly) << "the stored script waits for the end of editing";
    alert->chooseAction(alert->actions().front());
    f.loop.advance(1);
    f.settle();

    // A paste that would pass the limit is refused whole, with the caret where it was.
    startEditing(f);
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Backspace);
    const std::string before = script(f).text();
    QApplication::clipboard()->setText(QStringLiteral("abcdefghij"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(script(f).text(), before);
    type("!");
    EXPECT_EQ(script(f).text(), before + "!") << "typing goes on at the end";
    pointer::click(*f.window, {195, 600});
    f.settle();
    EXPECT_EQ(f.app.textPrompt(), before + "!");
}

TEST(CameraScreenTeleprompterTests, AScriptStoredLongerThanTheLimitIsShownWholeAndMayBeShortened)
{
    const std::string longer = scriptOf(MainViewController::kScriptLimit + 5, 'b');
    ScreenFixture f({}, [&](ScreenFixture& s) {
        withTeleprompter(s);
        s.app.setTextPrompt(longer);
    });
    f.show();
    EXPECT_EQ(script(f).text(), longer);
    startEditing(f);
    key(Qt::Key_Backspace);
    type("c");
    EXPECT_EQ(script(f).text(), longer.substr(0, longer.size() - 1)) << "shorter is taken, longer again is not";
    pointer::click(*f.window, {195, 600});
    f.settle();
    EXPECT_EQ(f.app.textPrompt(), longer.substr(0, longer.size() - 1));
}

TEST(CameraScreenTeleprompterTests, EachScrollMovesOnePageLessFortyPointsAndStopsAtTheEnd)
{
    ScreenFixture f({}, withTeleprompter);
    f.show();
    auto& text = script(f);
    const auto& button = *f.screen->controls().textPromptScrollButton;
    ASSERT_FALSE(button.isHidden());
    const auto at = button.convertPoint({button.bounds().midX(), button.bounds().midY()}, nullptr);

    // A script shorter than the view does not move.
    text.setText("A short script.");
    f.settle();
    pointer::click(*f.window, at);
    EXPECT_EQ(text.contentOffset().y, 0);

    std::string lines;
    for (int i = 1; i <= 80; ++i)
        lines += "Line " + std::to_string(i) + " of the script, read aloud while recording.\n";
    text.setText(lines);
    f.settle();
    const double h = text.bounds().height;
    ASSERT_GT(text.maximumContentOffset().y, 3 * h) << "several pages long";
    pointer::click(*f.window, at);
    pointer::click(*f.window, at);
    EXPECT_NEAR(text.contentOffset().y, 2 * h - 80, 1);
    f.pumpFrame();
    if (auto shot = f.grab())
        ScreenFixture::save(*shot, "teleprompter-scrolled.png");

    // The watch's command scrolls the same way; at the end the scroll stops there.
    for (int i = 0; i < 20; ++i)
        f.screen->tapTextPromptScroll();
    EXPECT_EQ(text.contentOffset().y, text.maximumContentOffset().y);
}

TEST(CameraScreenTeleprompterTests, AnEditSurvivesClosingTheProgramsWindowWhileEditing)
{
    App::shared().setEnableTeleprompter(true);
    const std::string expected = App::shared().textPrompt() + ", then the window closed";
    {
        testing_support::ProgramFixture program;
        auto screen = program.root();
        ASSERT_TRUE(screen);
        auto window = program.sceneDelegate()->window();
        QApplication::setActiveWindow(window->widget());
        auto& text = *screen->controls().textPromptView;
        ASSERT_FALSE(text.isHidden());
        auto* host = static_cast<uikit::TextViewWidget*>(text.widget());
        QTest::mouseClick(host->graphicsView()->viewport(), Qt::LeftButton, {}, QPoint(195, 100));
        QApplication::processEvents();
        ASSERT_TRUE(text.isFirstResponder());
        key(Qt::Key_End, Qt::ControlModifier);
        type(", then the window closed");
        ASSERT_EQ(text.text(), expected);
        // Closing the window is the request to quit.
        window->widget()->close();
        program.loop.advance(1);
        testing_support::pumpEvents();
    }
    // The next start reads the preferences from their file, stored as the program ends.
    ASSERT_TRUE(foundation::UserDefaults::standard()->synchronize());
    App relaunched(foundation::UserDefaults::openForTesting(foundation::Paths::kBundleIdentifier));
    EXPECT_EQ(relaunched.textPrompt(), expected);
    EXPECT_EQ(CameraScreenControls(relaunched).textPromptView->text(), expected);
    // The process's shared settings as the other tests of this process expect them.
    App::shared().setEnableTeleprompter(false);
    foundation::UserDefaults::standard()->removeObject("textPrompt");
}

// Editing ends with a click beside the script; the remote then turns the page, as a presenter's
// watch does. Nobody edits now, so no caret shows where the last edit left it (the caret is made
// steady for the test, so that whether it shows does not depend on when the picture is taken).
TEST(CameraScreenTeleprompterTests, NoCaretShowsOnceEditingEndedNorAfterTheRemoteTurnsThePage)
{
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    ScreenFixture f({}, withTeleprompter);
    f.show();
    auto& text = script(f);
    auto* host = static_cast<uikit::TextViewWidget*>(text.widget());
    // The caret's place in the window's picture, and how many of its pixels are lit (the script
    // is white on the darkened preview).
    auto caretPixels = [&](const uikit::UIImage& shot) {
        auto* editor = host->editor();
        const QRectF inEditor(editor->cursorRect().translated(editor->viewport()->pos()));
        const QRect inView = host->graphicsView()->mapFromScene(editor->graphicsProxyWidget()->mapToScene(inEditor)).boundingRect();
        const QRect inWindow = inView.translated(host->graphicsView()->viewport()->mapTo(f.window->widget(), QPoint(0, 0)));
        int lit = 0;
        for (int y = inWindow.top(); y <= inWindow.bottom(); ++y)
            for (int x = inWindow.left(); x <= inWindow.right(); ++x)
                lit += shot.pixelAt(x, y).r > 200;
        return lit;
    };

    startEditing(f);
    type(" Then the second page.");
    auto editing = f.grab();
    ASSERT_GT(caretPixels(*editing), 10) << "the caret shows while the script is edited";

    pointer::click(*f.window, {195, 600});
    f.settle();
    ASSERT_FALSE(text.isFirstResponder());
    EXPECT_EQ(caretPixels(*f.grab()), 0) << "editing ended";

    ConnectivityController::postRemoteCommand("next");
    f.settle();
    auto turned = f.grab();
    EXPECT_EQ(caretPixels(*turned), 0) << "the remote turned the page";
    EXPECT_FALSE(text.isFirstResponder());
    ScreenFixture::save(*turned, "teleprompter-after-remote-next.png");
    QApplication::setCursorFlashTime(flashTime);
}
