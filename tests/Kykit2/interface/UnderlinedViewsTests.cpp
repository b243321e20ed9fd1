/*
 * Tests the labels, text views and table footer that underline chosen substrings and run a
 * completion when one is tapped. A Stage gives each test a fresh white window. The tests colour
 * words pure red or green, find them by scanning a grab of the window, click their centre and read
 * the log that the links' completions write. Other tests compare attributed strings to check which
 * ranges, counted in UTF-16 units, get underlined, and that the list of links is applied only by
 * its own calls.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "Kykit2/interface/Identifiable+Cells.h"
#include "Kykit2/interface/UnderlinedFooterView.h"
#include "Kykit2/interface/UnderlinedLabel.h"
#include "Kykit2/interface/UnderlinedTextView.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using kykit::UnderlinedText;

namespace {

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kGreen{0, 0.6, 0, 1};

enum class Ink { red, green };

std::size_t utf16(const std::string& text)
{
    // Counts UTF-16 code units, the units the attributed-string ranges use: an emoji outside the
    // Basic Multilingual Plane counts 2, so "\U0001F600 " is 3 long.
    return static_cast<std::size_t>(QString::fromStdString(text).size());
}

// One window with a plain root screen that the views of a test are put in.
struct Stage {
    // Declared first so the Qt application exists before the run loop, scene and window below are
    // made.
    bool application = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();

    Stage()
    {
        window->setFrame({0, 0, 400, 420});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // The white background lets the colour tests tell the text apart from the page.
        screen->view()->setBackgroundColor(UIColor::white());
    }

    // The box of the pixels that pass the test, in window pixels; empty when none does.
    QRect inkBox(const std::function<bool(const QColor&)>& ink)
    {
        // Pumps events first so pending layout and drawing appear in the grab.
        testing_support::pumpEvents();
        const QImage picture = window->widget()->grab().toImage();
        // Starts with an inverted box so the first matching pixel sets all four sides; right stays
        // -1 when nothing matches.
        int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (!ink(picture.pixelColor(x, y)))
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // Both corners are inclusive, so a single matching pixel gives a 1 by 1 box.
        return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // The centre of the pixels of that colour, in window points; none when nothing is drawn so.
    // The tests' emoji are of neither colour (an emoji font draws them in colours of their own).
    std::optional<QPoint> inkCentre(Ink ink)
    {
        // Red needs strong red with weak green and blue; green needs green above 110 with weak red
        // and blue. Black or grey text passes neither test.
        const QRect box = inkBox([ink](const QColor& p) {
            return ink == Ink::red ? p.red() > 170 && p.green() < 110 && p.blue() < 110
                                   : p.green() > 110 && p.red() < 90 && p.blue() < 90;
        });
        if (box.isNull())
            return std::nullopt;
        // Rounds halves up: a box from 10 to 13 gives (10 + 13 + 1) / 2 = 12.
        return QPoint((box.left() + box.right() + 1) / 2, (box.top() + box.bottom() + 1) / 2);
    }

    void click(QPoint at)
    {
        QTest::mouseClick(window->widget(), Qt::LeftButton, {}, at);
        testing_support::pumpEvents();
        // Past the double-tap interval, so that the next click is a tap of its own.
        loop.advance(1);
        testing_support::pumpEvents();
    }
};

// One link for a view: its text, the colour to draw it in (none for the default), and the log
// mark.
struct Link {
    std::string text;
    std::optional<UIColor> color;
    char mark; // written to the log when the completion runs; 0: no completion
};

std::vector<UnderlinedText> linksLogging(const std::vector<Link>& links, std::string& log)
{
    std::vector<UnderlinedText> result;
    for (const auto& link : links) {
        std::function<void()> completion;
        if (link.mark)
            completion = [&log, mark = link.mark] { log += mark; };
        // A link with mark 0 gets an empty completion.
        result.push_back({link.text, link.color, completion});
    }
    return result;
}

} // namespace

TEST(UnderlinedViewsTests, ATapRunsTheLinksDrawnUnderTheFingerInListOrder)
{
    // before, green and after are joined into the label's text, with only the green part coloured
    // green; tapOn picks which colour's centre is clicked, and fired is the log expected after
    // that one click.
    struct Case {
        const char* name;
        // The text, with the words in green that are no link but are tapped.
        std::string before, green, after;
        std::vector<Link> links;
        Ink tapOn;
        std::string fired;
        NSTextAlignment alignment = NSTextAlignment::left;
        int lines = 1;
        // By default the label is one left-aligned line in a 360 by 40 box that does not shrink
        // its font.
        CGSize size{360, 40};
        bool shrinks = false;
    };
    // Cases with no green words tap the red link. In "ba", both overlapping links fire, the whole
    // phrase first because it comes first in the list. In the repeated-text cases, the first
    // "apps" is the red link and the second is the green text.
    const Case cases[] = {
        {"a missing link is skipped, the next one still fires", "Read the ", "", "terms today",
            {{"privacy", std::nullopt, 'p'}, {"terms", kRed, 't'}}, Ink::red, "t"},
        {"overlapping links both fire, in list order", "Visit ", "", "our other apps",
            {{"our other apps", std::nullopt, 'b'}, {"other", kRed, 'a'}}, Ink::red, "ba"},
        {"a repeated text links its first occurrence", "apps and more ", "apps", "",
            {{"apps", kRed, 'x'}}, Ink::red, "x"},
        {"the second occurrence of a repeated text is no link", "apps and more ", "apps", "",
            {{"apps", kRed, 'x'}}, Ink::green, ""},
        {"emoji before the link", "\U0001F600\U0001F4A7 Tap ", "", "here now",
            {{"here", kRed, 'h'}}, Ink::red, "h", NSTextAlignment::center},
        {"a tap outside every link does nothing", "Some ", "plain", " words and a link",
            {{"link", kRed, 'l'}}, Ink::green, ""},
        {"a link without completion is only drawn", "Just ", "", "underlined",
            {{"underlined", kRed, 0}}, Ink::red, ""},
        {"left-aligned, taller than its three lines, link on the first", "Start ", "", "here and then the words run on over lines",
            {{"here", kRed, 'f'}}, Ink::red, "f", NSTextAlignment::left, 0, {150, 300}},
        {"right-aligned, taller than its three lines, link on the last", "Words run on over lines until the ", "", "end",
            {{"end", kRed, 'e'}}, Ink::red, "e", NSTextAlignment::right, 0, {150, 300}},
        {"centred, taller than its lines, a word on the first line is no link", "\U0001F600 One ", "two", " three four five six seven",
            {{"seven", kRed, 's'}}, Ink::green, "", NSTextAlignment::center, 0, {150, 300}},
        {"a line shrunk to its width, link at the end", "A line far too long for this narrow label, shrunk to fit, ", "",
            "ends here", {{"here", kRed, 'z'}}, Ink::red, "z", NSTextAlignment::left, 1, {200, 40}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stage per case, so no view or log carries over from the one before.
        Stage stage;
        auto label = kykit::UnderlinedLabel::make({20, 50, c.size.width, c.size.height});
        label->setFont(UIFont::systemFont(20));
        label->setTextAlignment(c.alignment);
        label->setNumberOfLines(c.lines);
        label->setAdjustsFontSizeToFitWidth(c.shrinks);
        label->setMinimumScaleFactor(0.3);
        NSAttributedString text(c.before + c.green + c.after);
        NSAttributes green;
        green.foregroundColor = kGreen;
        // The range is given in UTF-16 units, so each emoji in before moves it by 2 rather than by
        // its 4 UTF-8 bytes.
        text.addAttributes(green, {utf16(c.before), utf16(c.green)});
        label->setAttributedText(text);
        std::string log;
        label->setUnderlinedTexts(linksLogging(c.links, log));
        stage.screen->view()->addSubview(label);

        // The click lands at the centre of all ink of the chosen colour, which for a single linked
        // word is that word.
        const auto target = stage.inkCentre(c.tapOn);
        ASSERT_TRUE(target) << "the tapped words are drawn";
        stage.click(*target);
        EXPECT_EQ(log, c.fired);
    }
}

TEST(UnderlinedViewsTests, UnderlinesFirstOccurrencesAndLeavesMissingLinksOut)
{
    Stage stage;
    auto label = kykit::UnderlinedLabel::make({0, 0, 300, 40});
    label->setText("\U0001F600 our apps, our apps");
    // "absent" does not occur and gets nothing, "apps" is underlined in red at its first
    // occurrence only, and "our" is underlined in the label's own colour.
    label->addUnderlinedTexts({{"absent", kGreen, {}}, {"apps", kRed, {}}, {"our", std::nullopt, {}}});

    // The emoji is 2 UTF-16 units and the space 1, so "our" starts at 3 with length 3 and "apps"
    // at 7 with length 4, while the later "our apps" stays plain.
    NSAttributedString expected("\U0001F600 our apps, our apps");
    NSAttributes red;
    red.underlineStyle = NSUnderlineStyle::single;
    red.foregroundColor = kRed;
    expected.addAttributes(red, {7, 4});
    NSAttributes plain;
    plain.underlineStyle = NSUnderlineStyle::single;
    expected.addAttributes(plain, {3, 3});
    EXPECT_EQ(label->attributedText(), expected) << "UTF-16 ranges after the emoji; nothing for the missing link";

    auto once = kykit::UnderlinedLabel::make({0, 0, 300, 40});
    once->setText(label->text());
    // underlinedTexts() gives a writable list, and assigning to it changes no attribute until
    // applyUnderlines runs.
    once->underlinedTexts() = label->underlinedTexts();
    EXPECT_EQ(once->attributedText(), NSAttributedString(label->text())) << "writing the list does not apply it";
    once->applyUnderlines();
    EXPECT_EQ(once->attributedText(), label->attributedText()) << "one application of all three is the same";

    // Removing the links leaves the drawn underlines; setting the text again drops them, as the
    // plain string shows.
    label->removeAllUnderlinedTexts();
    EXPECT_EQ(label->attributedText(), expected) << "the underlines stay until the text is set again";
    label->setText("our apps");
    EXPECT_EQ(label->attributedText(), NSAttributedString("our apps"));

    auto empty = kykit::UnderlinedLabel::make({0, 0, 300, 40});
    // The label has no text, so the underline finds nothing to mark and the completion must never
    // run.
    empty->addUnderlinedText("apps", kRed, [] { FAIL() << "a label without text has nothing to tap"; });
    EXPECT_TRUE(empty->attributedText().runs().empty());
    // No character lies under any point of an empty label.
    EXPECT_FALSE(empty->characterIndexAt({10, 10}));
    ASSERT_EQ(empty->gestureRecognizers().size(), 1u) << "the tap recogniser comes with the label";
    EXPECT_EQ(empty->gestureRecognizers().front()->actionNames(), std::vector<std::string>{"tapOnText:"});
    EXPECT_TRUE(empty->isUserInteractionEnabled());
}

TEST(UnderlinedViewsTests, ATextViewRunsTheLinkUnderTheTap)
{
    Stage stage;
    auto view = kykit::UnderlinedTextView::make({20, 40, 300, 160});
    view->setFont(UIFont::systemFont(20));
    // Uneven insets on all four sides shift where the text is drawn inside the view.
    view->setTextContainerInset({14, 10, 8, 6});
    const std::string before = "\U0001F4A7 A note that wraps onto the second line where ";
    NSAttributedString text(before + "plain" + " words end with the link");
    NSAttributes green;
    green.foregroundColor = kGreen;
    // The emoji before the green words counts as 2 units in utf16(before).
    text.addAttributes(green, {utf16(before), 5});
    view->setAttributedText(text);
    std::string log;
    // "missing" does not occur in the text, so only "link" is underlined in red and can fire.
    view->setUnderlinedTexts(linksLogging({{"missing", std::nullopt, 'm'}, {"link", kRed, 'l'}}, log));
    // The recogniser is present before the view is added to a window.
    ASSERT_EQ(view->gestureRecognizers().size(), 1u);
    stage.screen->view()->addSubview(view);

    const auto link = stage.inkCentre(Ink::red);
    ASSERT_TRUE(link);
    stage.click(*link);
    EXPECT_EQ(log, "l");
    const auto plain = stage.inkCentre(Ink::green);
    ASSERT_TRUE(plain);
    stage.click(*plain);
    EXPECT_EQ(log, "l") << "no link under the plain words";
}

TEST(UnderlinedViewsTests, AFooterShowsGreyCentredTextWithATappableLink)
{
    Stage stage;
    // Made by a table, as the settings screens make their footers.
    auto table = UITableView::make(UITableView::Style::grouped);
    // Registering lets the table dequeue the class, and the dequeued footer carries the class name
    // as its reuse identifier.
    kykit::registerHeaderFooter<kykit::UnderlinedFooterView>(*table);
    auto footer = kykit::dequeueHeaderFooter<kykit::UnderlinedFooterView>(*table);
    EXPECT_EQ(footer->reuseIdentifier(), "UnderlinedFooterView");
    std::string log;
    // configure sets the footer's text and its links in one call.
    footer->configure("By going on you accept the terms of use", linksLogging({{"terms of use", kRed, 't'}}, log));
    // The footer's frame is given the height it reports for a width of 360, so the text fits.
    const double height = footer->fittingHeight(360);
    footer->setFrame({20, 60, 360, height});
    stage.screen->view()->addSubview(footer);
    testing_support::pumpEvents();

    auto label = footer->textView();
    EXPECT_EQ(label->textAlignment(), NSTextAlignment::center);
    EXPECT_EQ(label->textColor(), UIColor::gray());
    const CGRect frame = label->frame();
    // The footer's x of 20 sits inside the window, so the label's window-relative frame is checked
    // as 8 + 20 across and 8 down.
    EXPECT_NEAR(frame.x, 8 + 20, 1e-6) << "20 inside the content view's margin";
    EXPECT_NEAR(frame.y, 8, 1e-6);
    EXPECT_NEAR(height - frame.y - frame.height, 20, 1) << "20 below the text";

    const auto link = stage.inkCentre(Ink::red);
    ASSERT_TRUE(link);
    // Any pixel darker than lightness 200 counts as text, so the grey words and the red link
    // together form the box.
    const QRect text = stage.inkBox([](const QColor& p) { return p.lightness() < 200; });
    ASSERT_FALSE(text.isNull());
    // The footer spans window columns 20 to 379, so the space left of the ink and the space right
    // of it should match within 2 pixels.
    EXPECT_NEAR(text.left() - 20, 380 - 1 - text.right(), 2) << "centred in the footer";
    stage.click(*link);
    EXPECT_EQ(log, "t");
}
