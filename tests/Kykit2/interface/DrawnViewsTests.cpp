/*
 * Draws each kit view offscreen and checks where its pixels land, using a few helpers. render
 * sizes an image context to the view's bounds and calls draw, at reads a pixel by point, inked
 * tests a point against an alpha threshold, and inkBox finds the bounding box of drawn pixels.
 * Shape, chevron, gradient and row views are checked this way. Other tests check how a hidden row
 * shrinks its height constraint and restores it, and how an XibView loads the JSON interface file
 * named after its class from a bundle set through an environment variable, logging a warning when
 * contentView is not connected.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "Kykit2/interface/ChevronView.h"
#include "Kykit2/interface/GradientView.h"
#include "Kykit2/interface/InterfaceFileClasses.h"
#include "Kykit2/interface/RowView.h"
#include "Kykit2/interface/ShapeView.h"
#include "Kykit2/interface/XibView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;
using namespace kykit;

namespace {

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kBlue{0, 0, 1, 1};

// What the view draws when a repaint hands it `rect`, into an image of its bounds.
UIImagePtr render(UIView& view, std::optional<CGRect> rect = std::nullopt, double scale = 2)
{
    // The image is the bounds in points times the scale (2 by default), so a 40×40 view gives
    // 80×80 pixels; draw gets the given rect, or the whole bounds when none is given.
    testing_support::ensureQtApplication();
    const CGRect b = view.bounds();
    UIGraphicsBeginImageContextWithOptions({b.width, b.height}, false, scale);
    view.draw(rect.value_or(b));
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Outside the image there is no ink.
UIImage::Pixel at(const UIImage& image, double x, double y)
{
    // Points become pixels by multiplying by the scale and flooring, so at scale 2 the point (20,
    // 0.5) reads pixel (40, 1).
    const int px = static_cast<int>(std::floor(x * image.scale())), py = static_cast<int>(std::floor(y * image.scale()));
    if (px < 0 || py < 0 || px >= image.pixelWidth() || py >= image.pixelHeight())
        return {0, 0, 0, 0};
    return image.pixelAt(px, py);
}

bool inked(const UIImage& image, double x, double y)
{
    // Only alpha above 128 counts, so faint antialiased fringes do not count as ink.
    return at(image, x, y).a > 128;
}

// The box of the drawn pixels, in points; none when nothing is drawn.
std::optional<CGRect> inkBox(const UIImage& image)
{
    // The edges start past the opposite ends, left at the width and right at -1, so the first
    // drawn pixel pulls each one in; a right still at -1 after the scan means no pixel passed.
    int left = image.pixelWidth(), top = image.pixelHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).a > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    const double s = image.scale();
    // right and bottom are indices of the last drawn pixel, hence the +1: drawn pixels 20 and 21
    // at scale 2 give x 10 and width 1.
    return CGRect{left / s, top / s, (right + 1 - left) / s, (bottom + 1 - top) / s};
}

// The main screen's scale for the length of a test.
struct ScreenScale {
    // The third argument 1 overwrites any existing value, and the destructor removes the variable,
    // so the scale does not leak into later tests.
    explicit ScreenScale(const char* scale) { ::setenv("BIVISTA_SCREENSCALE", scale, 1); }
    ~ScreenScale() { ::unsetenv("BIVISTA_SCREENSCALE"); }
};

} // namespace

TEST(DrawnViewsTests, AShapeViewJoinsItsSetPointsOverItsWholeBounds)
{
    testing_support::ensureQtApplication();
    auto view = ShapeView::make({0, 0, 40, 40});
    // A new shape view draws nothing.
    EXPECT_FALSE(inkBox(*render(*view))) << "all 21 points unset: nothing";

    view->setFillColor(kRed);
    // In a 40×40 view, slots 1, 3 and 4 become the corners (0, 0), (40, 0) and (20, 40).
    view->setPoint(1, {0, 0});
    view->setPoint(3, {1, 0});
    view->setPoint(4, {0.5, 1});
    // A repaint of the top-left corner only still draws the triangle across the bounds.
    const auto image = render(*view, CGRect{0, 0, 10, 10});
    // (38, 1) lies under the top edge near the right corner, so it is inked only if the edge runs
    // on from slot 1 to slot 3.
    EXPECT_TRUE(inked(*image, 38, 1)) << "the unset second point is skipped, not an end";
    EXPECT_TRUE(inked(*image, 20, 38));
    // At y 36, the left edge from (0, 0) to (20, 40) is at x 18, so x 4 lies outside the triangle.
    EXPECT_FALSE(inked(*image, 4, 36));
    EXPECT_GT(at(*image, 20, 10).r, 200);
    EXPECT_LT(at(*image, 20, 10).b, 30);

    view->setLineWidth(2);
    view->setLineColor(kBlue);
    const auto outlined = render(*view);
    // y 0.5 lies on the top edge, where the 2-wide outline is drawn, while (20, 10) inside still
    // shows the red fill.
    EXPECT_GT(at(*outlined, 20, 0.5).b, 200) << "the outline lies over the fill's edge";
    EXPECT_GT(at(*outlined, 20, 10).r, 200);
}

TEST(DrawnViewsTests, AShapeViewTakesItsPointsByName)
{
    testing_support::ensureQtApplication();
    auto view = ShapeView::make({0, 0, 40, 40});
    // Keys name points by their number from 1 to 21; the loop below expects 0, 22, a leading zero,
    // a missing number and a non-digit to be refused.
    EXPECT_TRUE(view->setValueForKey(nlohmann::json::array({0.5, 1}), "point21"));
    EXPECT_EQ(view->point(21), (CGPoint{0.5, 1}));
    // allPoints counts from 0, so element 1 is the point named "point2".
    EXPECT_TRUE(view->setValueForKey(nlohmann::json::array({-99, 0.5}), "point2"));
    EXPECT_EQ(view->allPoints()[1], (CGPoint{-99, 0.5})) << "only (-99, -99) is unset";
    for (const char* key : {"point0", "point22", "point01", "point", "pointx"})
        EXPECT_FALSE(view->setValueForKey(nlohmann::json::array({0, 0}), key)) << key;
    // A value that is not a pair of numbers is refused for a point.
    EXPECT_FALSE(view->setValueForKey("far", "point3"));
    // The hex string is read as a colour, here green with full alpha.
    EXPECT_TRUE(view->setValueForKey("#00FF00", "fillColor"));
    EXPECT_EQ(view->fillColor(), (UIColor{0, 1, 0, 1}));
    EXPECT_TRUE(view->setValueForKey(3, "padding"));
    EXPECT_EQ(view->padding(), 3);
}

TEST(DrawnViewsTests, AChevronViewSitsInsideItsPaddingAndReadsItsDirectionExactly)
{
    testing_support::ensureQtApplication();
    auto view = ChevronView::make({0, 0, 44, 44});
    // Right-pointing, right-angled, padded by 8: from (8.6, 8.6) to the tip at (22, 22).
    const auto box = inkBox(*render(*view, CGRect{30, 30, 14, 14}));
    ASSERT_TRUE(box);
    // The tolerance of 0.6 allows for the line's width and antialiasing; 35.7 is 44 − 8.3, the
    // mark mirrored about the middle row.
    EXPECT_NEAR(box->x, 8.3, 0.6);
    EXPECT_NEAR(box->y, 8.3, 0.6);
    EXPECT_NEAR(box->maxX(), 22.4, 0.6);
    EXPECT_NEAR(box->maxY(), 35.7, 0.6);

    struct Case {
        const char* direction;
        bool wide; // the mark is wider than high (points up or down)
    };
    // The test expects the direction to be read case-sensitively: "Left" and "" fall back to the
    // default, which is not wide, while "up" and "down" draw a mark wider than high.
    for (Case c : {Case{"Left", false}, Case{"", false}, Case{"up", true}, Case{"down", true}, Case{"left", false}}) {
        view->setDirection(c.direction);
        const auto mark = inkBox(*render(*view));
        ASSERT_TRUE(mark) << c.direction;
        EXPECT_EQ(mark->width > mark->height, c.wide) << c.direction;
    }
    view->setDirection("Left");
    EXPECT_EQ(inkBox(*render(*view)), box) << "a wrong case points right";
    view->setDirection("left");
    // "left" mirrors the mark across the width, so its left edge is expected at 44 − 22.4 = 21.6.
    EXPECT_NEAR(inkBox(*render(*view))->x, 44 - box->maxX(), 0.6);

    view->setLineWidth(0);
    // A line width of 0 leaves no ink at all.
    EXPECT_FALSE(inkBox(*render(*view)));
}

TEST(DrawnViewsTests, AGradientRunsFromTopToBottomOfTheBounds)
{
    testing_support::ensureQtApplication();
    auto view = GradientView::make({0, 0, 30, 100});
    view->setBeginColor(UIColor::white());
    // With only the begin colour set, nothing is drawn.
    EXPECT_FALSE(inkBox(*render(*view))) << "one colour is not a gradient";
    view->setEndColor(UIColor::black());
    // The repaint covers only the top 20 points, yet the bottom pixel at y 99.6 is near black and
    // opaque, so the whole bounds are filled.
    const auto image = render(*view, CGRect{0, 0, 30, 20});
    const auto top = at(*image, 15, 0);
    const auto bottom = at(*image, 15, 99.6);
    EXPECT_GT(top.r, 245);
    EXPECT_LT(bottom.r, 10);
    EXPECT_EQ(bottom.a, 255);
    // At x 29, the right edge, and y 50 the red channel should be near 128, halfway between white
    // 255 and black 0, with a tolerance of 8.
    EXPECT_NEAR(at(*image, 29, 50).r, 128, 8) << "the whole width, halfway at the middle";
}

TEST(DrawnViewsTests, RowLinesFollowThePositionAtTheScreensScale)
{
    testing_support::ensureQtApplication();
    // Both the screen scale and render's scale are 2, so one device pixel is 0.5 points.
    ScreenScale scale("2");
    auto row = RowView::make({0, 0, 320, 44});
    EXPECT_FALSE(inkBox(*render(*row))) << "\"none\" draws no line";
    row->setPosition("middle");
    // One device pixel: 0.5 points at y 0.25, from x 10 to 310.
    const auto middle = render(*row, CGRect{0, 0, 20, 20}, 2);
    // The middle line is inset 10 on each side of the 320-wide row, so it spans x 10 to 310, with
    // a height of 0.5.
    EXPECT_EQ(inkBox(*middle), (CGRect{10, 0, 300, 0.5}));

    struct Case {
        const char* position;
        double topFrom;
        bool bottom;
    };
    // The test expects "bottom" to draw an inset top line and a bottom line, "only" to draw
    // full-width top and bottom lines, and "top", "" and the wrongly cased "Middle" to draw only a
    // full-width top line.
    for (Case c : {Case{"bottom", 10, true}, Case{"only", 0, true}, Case{"top", 0, false}, Case{"", 0, false},
             Case{"Middle", 0, false}}) {
        SCOPED_TRACE(c.position);
        row->setPosition(c.position);
        const auto image = render(*row, std::nullopt, 2);
        // y 0.25 is the middle of the 0.5-point line; when topFrom is 0 the point before the start
        // is at x -0.25, outside the image, where at reports no ink.
        EXPECT_TRUE(inked(*image, c.topFrom + 0.25, 0.25));
        EXPECT_EQ(inked(*image, c.topFrom - 0.25, 0.25), false);
        // 43.75 is the middle of the last device-pixel row of the 44-high row.
        EXPECT_EQ(inked(*image, 1, 43.75), c.bottom);
        EXPECT_FALSE(inked(*image, 160, 22));
    }
}

TEST(DrawnViewsTests, AHiddenRowCollapsesAndRestoresTheHeightItHadWhenHidden)
{
    testing_support::ensureQtApplication();
    auto row = RowView::make({0, 0, 320, 44});
    // The row's only constraint is this height constraint, which the hide steps below change and
    // restore.
    auto height = row->heightAnchor().constraintEqualToConstant(44);
    height->setActive(true);
    ASSERT_EQ(row->constraints().size(), 1u);

    // Unhiding a row that was never hidden leaves the constant alone.
    row->setHidden(false);
    EXPECT_EQ(height->constant(), 44) << "a row never hidden keeps its height";
    row->setHidden(true);
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(height->constant(), 0);
    // A second hide must not record the 0 as the height; otherwise the unhide after it would
    // restore 0.
    row->setHidden(true);
    row->setHidden(false);
    EXPECT_EQ(height->constant(), 44) << "hiding twice keeps the height";

    // A constant changed while the row is visible is the one recorded at the next hide.
    height->setConstant(60);
    row->setHidden(true);
    EXPECT_EQ(height->constant(), 0);
    row->setHidden(false);
    EXPECT_EQ(height->constant(), 60) << "the height of the last hide, not a stale one";

    // Setting "hidden" through key-value coding takes the same path and drops the constant to 0.
    EXPECT_TRUE(row->setValueForKey(true, "hidden"));
    EXPECT_EQ(height->constant(), 0);

    // A row without a height constraint still hides but records no original height.
    auto free = RowView::make({0, 0, 320, 44});
    free->setHidden(true);
    EXPECT_TRUE(free->isHidden());
    EXPECT_FALSE(free->originalHeight());
}

namespace {

// Loading picks the file by class name, here GreetingCard.xib.json in the main bundle, as the
// warnings below show for EmptyCard and XibView.
class GreetingCard : public XibView {
public:
    GreetingCard(Private, CGRect frame) : XibView(Private{}, frame) {}
};

class EmptyCard : public XibView {
public:
    EmptyCard(Private, CGRect frame) : XibView(Private{}, frame) {}
};

} // namespace

TEST(DrawnViewsTests, AXibViewTakesTheFileOfItsOwnClassOrWarns)
{
    testing_support::ensureQtApplication();
    // The temporary folder becomes the main bundle through an environment variable set before any
    // class is registered or any file is loaded.
    const auto bundle = testing_support::makeTempDir("bundle");
    ::setenv("BIVISTA_MAIN_BUNDLE", bundle.c_str(), 1);
    // Registration lets the class name "RowView" in a file build a RowView.
    registerInterfaceFileClasses();
    // The file has one content view holding a row, and ownerOutlets connects the card's
    // contentView to the object with id "content".
    testing_support::writeFile(bundle / "GreetingCard.xib.json", R"({
      "objects": [{"class": "UIView", "id": "content", "subviews": [
        {"class": "RowView", "id": "row", "properties": {"position": "only", "lineColor": "#FF0000", "frame": [0, 0, 200, 44]}}]}],
      "ownerOutlets": {"contentView": "content"}})");
    // This file has no ownerOutlets, so EmptyCard's contentView stays unconnected.
    testing_support::writeFile(bundle / "EmptyCard.xib.json", R"({"objects": [{"class": "UIView"}]})");

    // The log capture is installed before loading so that both warnings land in it.
    auto capture = testing_support::LogCapture::install();
    auto card = XibView::make<GreetingCard>({0, 0, 200, 100});
    ASSERT_TRUE(card->contentView());
    EXPECT_EQ(card->contentView()->superview(), card);
    // The file gives the content view no frame, yet it takes the card's full 200×100 bounds.
    EXPECT_EQ(card->contentView()->frame(), (CGRect{0, 0, 200, 100}));
    auto row = std::dynamic_pointer_cast<RowView>(card->contentView()->subviews().at(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->position(), "only");
    EXPECT_EQ(row->lineColor(), kRed);
    card->setFrame({0, 0, 300, 120});
    card->layoutIfNeeded();
    EXPECT_EQ(card->contentView()->frame(), (CGRect{0, 0, 300, 120})) << "the content stretches with the view";

    auto empty = XibView::make<EmptyCard>({0, 0, 200, 100});
    // A plain XibView looks for XibView.xib, which does not exist, so it warns after EmptyCard, in
    // the order the views are made.
    auto plain = XibView::make({0, 0, 200, 100});
    EXPECT_FALSE(empty->contentView());
    EXPECT_TRUE(empty->subviews().empty());
    EXPECT_TRUE(plain->subviews().empty());
    EXPECT_EQ(capture->consoleLines(), (std::vector<std::string>{"Warning: contentView is not connected to EmptyCard.xib",
                                           "Warning: contentView is not connected to XibView.xib"}));
    // The capture and the environment variable are removed so later tests see neither.
    capture->uninstall();
    ::unsetenv("BIVISTA_MAIN_BUNDLE");
}
