/*
 * Checks hit testing in the text system against what labels and text views actually draw. One
 * character is coloured red, its ink is found in a snapshot, and the layout manager must name the
 * character under the ink's centre by its UTF-16 index. Further tests cover points beside or below
 * the text, line-fragment padding and line limits. The last tests cover UTF-16 searching and
 * per-index equality of attributed strings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/NSLayoutManager.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// QString holds UTF-16, so its size counts each emoji here as two units. That matches the indices
// NSAttributedString uses.
std::size_t utf16Length(const std::string& text)
{
    return static_cast<std::size_t>(QString::fromStdString(text).size());
}

// Starts inverted, with left above right, so it stays empty until a pixel widens it. Right and
// bottom are inclusive pixel edges, hence the +1 in centre(): pixels 10 to 13 give a centre of (10
// + 13 + 1) / 2 = 12.
struct Box {
    double left = 1e9, top = 1e9, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    CGPoint centre() const { return {(left + right + 1) / 2, (top + bottom + 1) / 2}; }
};

// Where the label painted its red character, in points.
Box redInk(UILabel& label)
{
    // The label is moved onto a white canvas of its own size, which gives it a known background.
    // It is removed again after the snapshot.
    auto canvas = UIView::make(label.bounds());
    canvas->setBackgroundColor(UIColor::white());
    canvas->addSubview(label.shared_from_this());
    auto picture = canvas->snapshot();
    label.removeFromSuperview();
    Box box;
    for (int y = 0; y < picture->pixelHeight(); ++y)
        for (int x = 0; x < picture->pixelWidth(); ++x) {
            const auto p = picture->pixelAt(x, y);
            // Strong red with weak green and blue matches the red character's ink, edges included,
            // but not black text or the white background.
            if (p.r > 170 && p.g < 110 && p.b < 110) {
                // Pixel indices are divided by the snapshot's scale, so the box is in label
                // points.
                box.left = std::min(box.left, x / picture->scale());
                box.right = std::max(box.right, x / picture->scale());
                box.top = std::min(box.top, y / picture->scale());
                box.bottom = std::max(box.bottom, y / picture->scale());
            }
        }
    return box;
}

// The character under a point of the label, through the text system laid out as the label lays
// out its text: the container is the label's bounds, lines aligned as the label aligns them,
// and the lines' block centred vertically as the label centres it.
std::size_t characterUnder(const UILabel& label, CGPoint point)
{
    // The label's font and alignment are added over the whole text. The red colour on the target
    // is kept alongside them.
    NSAttributedString measured = label.attributedText();
    NSAttributes whole;
    whole.font = label.font();
    whole.paragraphStyle = NSParagraphStyle{label.textAlignment(), NSLineBreakMode::byWordWrapping};
    measured.addAttributes(whole, {0, measured.length()});
    auto container = NSTextContainer::make(label.bounds().size());
    // With no padding, x is measured from the container's left edge, which is also the label's
    // left edge.
    container->setLineFragmentPadding(0);
    container->setMaximumNumberOfLines(label.numberOfLines());
    auto manager = NSLayoutManager::make();
    manager->addTextContainer(container);
    auto storage = NSTextStorage::make(measured);
    storage->addLayoutManager(manager);
    const CGRect used = manager->usedRect(*container);
    // The vertical centring the label applies: with a height of 40 and 24 points of text used, the
    // lines start at y = 8.
    const double top = (label.bounds().height - used.height) / 2;
    // The point is moved into container coordinates by taking away that top offset.
    return manager->characterIndex({point.x, point.y - top}, *container);
}

// The same through text laid out left-aligned and moved by the label's alignment as a whole
// (the factor 0, ½ or 1 of the room left over, on both axes): exact for one line.
std::size_t characterUnderByAlignmentOffset(const UILabel& label, CGPoint point)
{
    NSAttributedString measured = label.attributedText();
    NSAttributes whole;
    whole.font = label.font();
    // A default paragraph style lays the lines out from the left, and the offset below then places
    // them as a whole.
    whole.paragraphStyle = NSParagraphStyle{};
    measured.addAttributes(whole, {0, measured.length()});
    auto container = NSTextContainer::make(label.bounds().size());
    container->setLineFragmentPadding(0);
    container->setMaximumNumberOfLines(label.numberOfLines());
    auto manager = NSLayoutManager::make();
    manager->addTextContainer(container);
    auto storage = NSTextStorage::make(measured);
    storage->addLayoutManager(manager);
    const CGRect used = manager->usedRect(*container);
    // Left alignment gives 0, centre gives 0.5 and right gives 1.
    const double factor = label.textAlignment() == NSTextAlignment::center ? 0.5 : label.textAlignment() == NSTextAlignment::right ? 1 : 0;
    // Subtracting used.x and used.y removes where the left-aligned layout itself started. Example:
    // centred in a width of 300, 100 points wide at x = 0, the text moves right by 0.5 × 200 =
    // 100.
    const CGPoint offset{factor * (label.bounds().width - used.width) - used.x, factor * (label.bounds().height - used.height) - used.y};
    return manager->characterIndex({point.x - offset.x, point.y - offset.y}, *container);
}

} // namespace

TEST(TextSystemTests, ATapOnACharacterOfALabelGivesItsUtf16Index)
{
    testing_support::ensureQtApplication();
    struct Case {
        const char* name;
        std::string before;
        std::string target; // one character, drawn red
        std::string after;
        NSTextAlignment alignment;
        int lines;
        CGSize size;
    };
    // The emoji are of no red (an emoji font draws them in their own colours, which the red ink
    // must not be mistaken for).
    const Case cases[] = {
        {"left, one line", "Say ", "W", "ow", NSTextAlignment::left, 1, {300, 40}},
        {"centred, after an emoji", "Tap \U0001F600 on ", "M", "e now", NSTextAlignment::center, 1, {300, 40}},
        {"right-aligned, after two emoji", "Go \U0001F4A7\U0001F4A7 to ", "Q", "uiz", NSTextAlignment::right, 1, {300, 40}},
        {"centred, right after an emoji", "ab\U0001F600", "c", "d", NSTextAlignment::center, 1, {200, 40}},
        {"left, second line", "Some words \U0001F600 fill the first line and then ", "K", "eep going", NSTextAlignment::left, 0, {180, 120}},
        {"centred, third line", "\U0001F600 A centred text that runs over three lines so the ", "Z", "ebra is low", NSTextAlignment::center,
            0, {170, 140}},
        {"right-aligned, two lines", "Right aligned lines \U0001F4A7 end at the ", "E", "dge", NSTextAlignment::right, 0, {160, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = UILabel::make({0, 0, c.size.width, c.size.height});
        label->setFont(UIFont::systemFont(20));
        label->setTextAlignment(c.alignment);
        label->setNumberOfLines(c.lines);
        NSAttributedString text(c.before + c.target + c.after);
        NSAttributes red;
        red.foregroundColor = UIColor{1, 0, 0, 1};
        // The target's index counts every emoji before it as two units.
        const std::size_t location = utf16Length(c.before);
        // Each target is a single ASCII character, so it takes one UTF-16 unit.
        text.addAttributes(red, {location, 1});
        label->setAttributedText(text);
        // Each case must draw some red, or the centre would come from an empty box.
        const Box ink = redInk(*label);
        ASSERT_FALSE(ink.empty()) << "the target is drawn";
        EXPECT_EQ(characterUnder(*label, ink.centre()), location);
        // Moving the whole block only agrees with per-line alignment when there is a single line,
        // since lines of different widths move by different amounts.
        if (c.lines == 1) {
            EXPECT_EQ(characterUnderByAlignmentOffset(*label, ink.centre()), location) << "moved as a whole";
        }
    }
}

TEST(TextSystemTests, APointBesideOrBelowTheTextGivesTheNearestCharacter)
{
    testing_support::ensureQtApplication();
    NSAttributes font;
    font.font = UIFont::systemFont(17);
    auto storage = NSTextStorage::make(NSAttributedString("one two three four five six", font));
    auto container = NSTextContainer::make({120, 400});
    auto manager = NSLayoutManager::make();
    manager->addTextContainer(container);
    storage->addLayoutManager(manager);
    // A width of 120 forces the six words onto at least two lines.
    ASSERT_GE(manager->numberOfLines(*container), 2);
    const CGRect used = manager->usedRect(*container);
    EXPECT_NEAR(used.x, 0, 1e-9) << "left-aligned lines start at the padding, which the used rectangle includes";
    EXPECT_LE(used.width, 120 + 1e-9);

    // A point left of the first line is clamped to the line's first character.
    EXPECT_EQ(manager->characterIndex({-50, 5}, *container), 0u) << "left of the first line";
    // Below the text is treated as the last line, at the same x.
    EXPECT_EQ(manager->characterIndex({-50, 1000}, *container), manager->characterIndex({0, used.height - 2}, *container))
        << "below the text: the last line";
    // A point past the end of the text gives the last character, not the length.
    EXPECT_EQ(manager->characterIndex({1000, 1000}, *container), storage->length() - 1) << "past the end: the last character";

    // The padding moves the text in: a point at x = 5 is the first character's left edge.
    container->setLineFragmentPadding(40);
    // With 40 points of padding, x = 41 lies one point into the first character.
    EXPECT_EQ(manager->characterIndex({41, 5}, *container), 0u);
    EXPECT_GT(manager->numberOfLines(*container), 2) << "less room per line";

    container->setMaximumNumberOfLines(1);
    EXPECT_EQ(manager->numberOfLines(*container), 1);
    // With only one line laid out, a far point gives the last character of that line, which comes
    // before index 8.
    EXPECT_LT(manager->characterIndex({1000, 1000}, *container), 8u) << "the text past the one line is not laid here";
}

TEST(TextSystemTests, AttributedTextFindsAndComparesInUtf16Units)
{
    NSAttributedString text("\U0001F600 link and link");
    // The total is 2 for the emoji plus 14 for " link and link".
    EXPECT_EQ(text.length(), 16u) << "the emoji counts two";
    // The emoji takes indices 0 and 1 and the space takes 2, so "link" starts at 3 and is 4 units
    // long.
    EXPECT_EQ(text.rangeOfString("link"), (NSRange{3, 4})) << "the first occurrence";
    EXPECT_EQ(text.rangeOfString("absent").location, NSNotFound);
    // An empty search string gives NSNotFound, not a match at 0.
    EXPECT_EQ(text.rangeOfString("").location, NSNotFound);

    NSAttributedString once = text;
    NSAttributes both;
    both.underlineStyle = NSUnderlineStyle::single;
    both.foregroundColor = UIColor{0, 0, 1, 1};
    once.addAttributes(both, {3, 4});
    NSAttributedString twice = text;
    NSAttributes underline;
    underline.underlineStyle = NSUnderlineStyle::single;
    NSAttributes blue;
    blue.foregroundColor = UIColor{0, 0, 1, 1};
    twice.addAttributes(underline, {3, 4});
    twice.addAttributes(blue, {3, 4});
    // Equality compares the attributes at each index, so one call with both attributes equals two
    // calls with one each.
    EXPECT_EQ(once, twice) << "the same attributes at every index, in one run or two";
    // Index 8 is the "a" of "and", which has no underline in the other string.
    twice.addAttributes(underline, {8, 1});
    EXPECT_NE(once, twice);

    NSAttributedString untouched = text;
    // A location of NSNotFound, and a location equal to the length of 16, both lie at or past the
    // end and are ignored.
    untouched.addAttributes(both, {NSNotFound, 4});
    untouched.addAttributes(both, {16, 1});
    EXPECT_EQ(untouched, text) << "ranges at or past the end change nothing";
}

TEST(TextSystemTests, ATextViewKeepsItsAttributesAndFindsTheCharacterUnderAPoint)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    window->setFrame({0, 0, 300, 300});
    auto screen = std::make_shared<UIViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto view = UITextView::make({20, 30, 220, 200});
    view->setFont(UIFont::systemFont(18));
    view->setTextContainerInset({12, 9, 8, 7});
    screen->view()->addSubview(view);

    const std::string before = "A note \U0001F4A7 that wraps onto a second line so the ";
    NSAttributedString text(before + "X" + " is lower");
    const std::size_t location = utf16Length(before);
    NSAttributes red;
    red.foregroundColor = UIColor{1, 0, 0, 1};
    NSAttributes link;
    link.underlineStyle = NSUnderlineStyle::single;
    link.link = "https://example.org";
    text.addAttributes(red, {location, 1});
    text.addAttributes(link, {2, 4});
    view->setAttributedText(text);
    // The attributed text read back must be equal by the per-index comparison, link attribute
    // included.
    EXPECT_EQ(view->attributedText(), text) << "the attributes read back as set";
    testing_support::pumpEvents();

    // The grab of the whole window is scanned for the red X with the same colour test used for
    // labels.
    const QImage picture = window->widget()->grab().toImage();
    Box ink;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            if (p.red() > 170 && p.green() < 110 && p.blue() < 110) {
                ink.left = std::min<double>(ink.left, x);
                ink.right = std::max<double>(ink.right, x);
                ink.top = std::min<double>(ink.top, y);
                ink.bottom = std::max<double>(ink.bottom, y);
            }
        }
    ASSERT_FALSE(ink.empty());
    // The ink's centre is converted from window coordinates into the text view's own coordinates.
    const CGPoint inView = view->convertPointFrom(ink.centre(), nullptr);
    const UIEdgeInsets inset = view->textContainerInset();
    auto manager = view->layoutManager();
    EXPECT_GE(manager->numberOfLines(*view->textContainer()), 2);
    // Removing the container inset turns view coordinates into the container coordinates that
    // characterIndex expects.
    EXPECT_EQ(manager->characterIndex({inView.x - inset.left, inView.y - inset.top}, *view->textContainer()), location);
}
