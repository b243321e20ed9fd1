/*
 * Checks the shapes' geometry and drawing. A table of cases fixes where Triangle and Chevron put
 * their vertices for a given box, direction and outline. The other tests toggle the outline and
 * fill switches, show that points move only when updatePoints runs, and render shapes to images
 * whose pixels are sampled in points. Rendering tests first call ensureQtApplication; the geometry
 * tests do not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Kykit2/interface/Chevron.h"
#include "Kykit2/interface/Shape.h"
#include "Kykit2/interface/Triangle.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using kykit::Chevron;
using kykit::Shape;
using kykit::Triangle;
using kykit::TriangleDirection;

namespace {

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kBlue{0, 0, 1, 1};

// The pixel under a point of the image (points, not pixels).
UIImage::Pixel at(const UIImage& image, double x, double y)
{
    // Multiplies by the image scale and floors, so a point of 4.5 on a 2x image reads pixel 9, the
    // pixel that covers it.
    return image.pixelAt(static_cast<int>(std::floor(x * image.scale())), static_cast<int>(std::floor(y * image.scale())));
}

bool inked(const UIImage& image, double x, double y)
{
    // A pixel counts as drawn only when it is more than half opaque, so a faint antialiased fringe
    // does not count.
    return at(image, x, y).a > 128;
}

bool isBlank(const UIImage& image)
{
    // Scans every pixel and stops at the first one with any alpha at all.
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            if (image.pixelAt(x, y).a != 0)
                return false;
    return true;
}

std::vector<CGPoint> pointsOf(const Shape& shape)
{
    // A shape without points gives an empty vector, so the size check in the vertex test fails
    // rather than reading an empty optional.
    return shape.points().value_or(std::vector<CGPoint>{});
}

std::vector<CGPoint> square(double side)
{
    // Corners in order from the origin, along the top edge, down the right side and back along the
    // bottom.
    return {{0, 0}, {side, 0}, {side, side}, {0, side}};
}

// One row of the vertex table: chevron picks a Chevron over a plain Triangle, rightAngle is passed
// only to the Chevron, and expected lists the vertices in the order points() returns them.
struct VertexCase {
    const char* name;
    double width, height;
    TriangleDirection direction;
    bool chevron;
    bool rightAngle;
    std::vector<CGPoint> expected;
};

class Vertices : public testing::TestWithParam<VertexCase> {};

} // namespace

TEST_P(Vertices, LieWhereTheBoxAndOutlinePutThem)
{
    const VertexCase& c = GetParam();
    std::unique_ptr<Triangle> shape;
    // Both kinds get a 1-point black outline, so the outer vertices sit 1 inside the box:
    // TriangleUp of 20 by 10 has its base at y 9 rather than 10 and its tip at y 1.
    if (c.chevron) {
        shape = std::make_unique<Chevron>(c.width, c.height, c.direction, UIColor::black(), 1, c.rightAngle);
    } else {
        shape = std::make_unique<Triangle>(c.width, c.height, c.direction);
        shape->setStroke(1, UIColor::black());
    }
    const auto points = pointsOf(*shape);
    // Stops on a count mismatch, since the loop indexes both vectors.
    ASSERT_EQ(points.size(), c.expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, c.expected[i].x) << "point " << i + 1;
        EXPECT_DOUBLE_EQ(points[i].y, c.expected[i].y) << "point " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(ShapeTests, Vertices,
    testing::Values(VertexCase{"TriangleUp", 20, 10, TriangleDirection::up, false, false, {{1, 9}, {10, 1}, {19, 9}}},
        VertexCase{"TriangleDown", 20, 10, TriangleDirection::down, false, false, {{1, 1}, {10, 9}, {19, 1}}},
        VertexCase{"TriangleLeft", 20, 10, TriangleDirection::left, false, false, {{19, 1}, {1, 5}, {19, 9}}},
        VertexCase{"TriangleRight", 20, 10, TriangleDirection::right, false, false, {{1, 1}, {19, 5}, {1, 9}}},
        VertexCase{"PreviousArrow", 12, 21, TriangleDirection::left, true, true, {{11, 1}, {1.5, 10.5}, {11, 20}}},
        VertexCase{"NextArrow", 12, 21, TriangleDirection::right, true, true, {{1, 1}, {10.5, 10.5}, {1, 20}}},
        VertexCase{"ChevronWithoutRightAngleKeepsTheTip", 12, 21, TriangleDirection::left, true, false,
            {{11, 1}, {1, 10.5}, {11, 20}}},
        VertexCase{"ChevronUpPulledIn", 20, 21, TriangleDirection::up, true, true, {{1, 20}, {10, 11}, {19, 20}}},
        VertexCase{"ChevronDownPulledIn", 20, 21, TriangleDirection::down, true, true, {{1, 1}, {10, 10}, {19, 1}}},
        VertexCase{"FlatChevronKeepsItsTip", 40, 10, TriangleDirection::up, true, true, {{1, 9}, {20, 1}, {39, 9}}}),
    [](const testing::TestParamInfo<VertexCase>& info) { return std::string(info.param.name); });

TEST(ShapeTests, OutlineAndFillSwitchesKeepWhatIsSetAndFillInTheDefaults)
{
    // A bare Shape starts with neither outline nor fill.
    Shape shape(10, 10);
    EXPECT_FALSE(shape.isStroked());
    EXPECT_FALSE(shape.isFilled());
    shape.setStrokeWidth(2);
    EXPECT_FALSE(shape.isStroked()) << "a width without a colour draws no outline";
    // Turning the outline on keeps a width already set and supplies black; turning it off clears
    // both, and turning it on again with no width uses defaultStrokeWidth.
    shape.setIsStroked(true);
    EXPECT_EQ(shape.strokeWidth(), 2);
    EXPECT_EQ(shape.strokeColor(), UIColor::black());
    shape.setIsStroked(false);
    EXPECT_EQ(shape.strokeWidth(), 0);
    EXPECT_FALSE(shape.strokeColor());
    shape.setIsStroked(true);
    EXPECT_EQ(shape.strokeWidth(), Shape::defaultStrokeWidth);

    // Fill works the same way: a colour set before the switch is kept, and after the fill is
    // switched off and on again black is supplied.
    shape.setFillColor(kRed);
    shape.setIsFilled(true);
    EXPECT_EQ(shape.fillColor(), kRed) << "a colour already set stays";
    shape.setIsFilled(false);
    EXPECT_FALSE(shape.isFilled());
    shape.setIsFilled(true);
    EXPECT_EQ(shape.fillColor(), UIColor::black());
}

TEST(ShapeTests, PointsChangeOnlyThroughTheirOwnOperations)
{
    // With no outline, the vertices lie on the box edges: up, 20 by 10, puts the base at y 10.
    Triangle triangle(20, 10, TriangleDirection::up);
    const auto before = pointsOf(triangle);
    EXPECT_DOUBLE_EQ(before[0].y, 10) << "no outline: the base lies on the box edge";
    // The setters only record direction and width; points() still returns the up triangle's
    // vertices, so the tip's x is unchanged.
    triangle.setDirection(TriangleDirection::down);
    triangle.setWidth(40);
    EXPECT_EQ(pointsOf(triangle)[1].x, before[1].x);
    // After updatePoints the down triangle, 40 wide, has its tip at the bottom centre, (20, 10).
    triangle.updatePoints();
    EXPECT_DOUBLE_EQ(pointsOf(triangle)[1].x, 20);
    EXPECT_DOUBLE_EQ(pointsOf(triangle)[1].y, 10);
}

TEST(ShapeTests, APaddedDrawingSitsCentredInsideItsBox)
{
    testing_support::ensureQtApplication();
    Shape shape(40, 40);
    shape.setPoints(square(40));
    shape.setFillColor(kRed);
    // The image keeps the 40-point box, while the square's corners at 0 and 40 map onto 5 and 35.
    shape.setPadding(5);
    const auto image = shape.renderImage();
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->width(), 40);
    // Each padded corner lands 5 inside the box on its own side.
    EXPECT_FALSE(inked(*image, 4.5, 4.5));
    EXPECT_TRUE(inked(*image, 5.5, 5.5));
    EXPECT_TRUE(inked(*image, 34.5, 34.5));
    EXPECT_FALSE(inked(*image, 35.5, 35.5));
    EXPECT_FALSE(inked(*image, 34.5, 35.5));
    EXPECT_FALSE(inked(*image, 35.5, 20));
}

TEST(ShapeTests, TheOutlineIsPaintedOverTheFill)
{
    testing_support::ensureQtApplication();
    Shape shape(20, 20);
    shape.setPoints(square(20));
    shape.setFillColor(kRed);
    // A 4-point outline centred on the edges leaves a 2-point blue band inside the square; (10, 1)
    // lies in that band and (10, 10) in the fill alone.
    shape.setStroke(4, kBlue);
    const auto image = shape.renderImage();
    ASSERT_TRUE(image);
    const auto edge = at(*image, 10, 1);
    EXPECT_GT(edge.b, 200) << "the outline's inner half covers the fill";
    EXPECT_LT(edge.r, 50);
    EXPECT_GT(at(*image, 10, 10).r, 200);
}

TEST(ShapeTests, AShapeWithoutFillOrOutlineOrAreaDrawsNothing)
{
    testing_support::ensureQtApplication();
    // No fill colour and no outline width: the image exists, but every pixel is transparent.
    Shape plain(20, 20);
    plain.setPoints(square(20));
    const auto image = plain.renderImage();
    ASSERT_TRUE(image);
    EXPECT_TRUE(isBlank(*image)) << "no fill colour and no outline width";

    // A box of zero width or height gives no image at all, and drawing such a shape into a 20 by
    // 20 context leaves it blank, even with a red fill and points that span 20.
    for (CGSize box : {CGSize{0, 20}, CGSize{20, 0}}) {
        Shape flat(box.width, box.height);
        flat.setPoints(square(20));
        flat.setFillColor(kRed);
        flat.setPadding(2);
        EXPECT_FALSE(flat.renderImage());
        UIGraphicsBeginImageContextWithOptions({20, 20}, false, 1);
        flat.draw();
        const auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(isBlank(*drawn)) << box.width << " x " << box.height;
    }
}

TEST(ShapeTests, AChevronIsAnOpenStrokedMark)
{
    testing_support::ensureQtApplication();
    // A right-pointing chevron with a 1-point blue outline and a right-angled tip, the same shape
    // as the NextArrow vertex case.
    Chevron chevron(12, 21, TriangleDirection::right, kBlue, 1, true);
    EXPECT_FALSE(chevron.closePath());
    EXPECT_FALSE(chevron.isFilled());
    const auto image = chevron.renderImage();
    ASSERT_TRUE(image);
    // The leg runs from (1, 1) to the tip at (10.5, 10.5), with its midpoint at (5.75, 5.75). (1,
    // 10.5) lies on the segment a closed path would add from (1, 20) back to (1, 1), and (4, 10.5)
    // lies inside the outline.
    EXPECT_TRUE(inked(*image, 10.4, 10.5)) << "the tip";
    EXPECT_TRUE(inked(*image, 5.75, 5.75)) << "a leg";
    EXPECT_FALSE(inked(*image, 1, 10.5)) << "no closing segment back to the first point";
    EXPECT_FALSE(inked(*image, 4, 10.5)) << "no fill";
}
