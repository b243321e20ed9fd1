/*
 * Tests LayoutSolver, a prioritised linear-constraint solver. Variables are added by name and
 * become indices, relations between LinearExpressions are added with a priority, and solve()
 * returns a value per variable plus the ids of required relations it had to break. The cases pin
 * its rules: required relations hold when they can, and a higher priority outranks any amount of
 * lower-priority violation. Within one priority the sum of absolute violations is minimised, and
 * leftover freedom goes to 0, earlier variables first. A camera-preview layout and a brute-force
 * comparison on random systems exercise everything together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <ranges>
#include <string>

#include "platform/foundation/OSLog.h"
#include "platform/uikit/LayoutSolver.h"
#include "support/LogCapture.h"

using uikit::LayoutRelation;
using uikit::LayoutSolver;
using uikit::LinearExpression;
namespace LayoutPriority = uikit::LayoutPriority;

namespace {

// Solutions are compared with an absolute tolerance, so expected values may be written as
// expressions such as 800 / 1.78.
constexpr double kTolerance = 1e-6;
constexpr auto eq = LayoutRelation::equal;
constexpr auto le = LayoutRelation::lessThanOrEqual;
constexpr auto ge = LayoutRelation::greaterThanOrEqual;

// var(v, c) is c·v, num is a constant, plus adds to the constant term and sum(a, b) is a + b,
// keeping each case close to the equation it encodes.
LinearExpression var(std::size_t v, double coefficient = 1) { return LinearExpression::variable(v, coefficient); }
LinearExpression num(double value) { return LinearExpression::value(value); }
LinearExpression plus(LinearExpression e, double constant)
{
    e.constant += constant;
    return e;
}
// Braced form: a list of (variable, coefficient) terms, then the constant.
LinearExpression sum(std::size_t a, std::size_t b) { return {{{a, 1}, {b, 1}}, 0}; }

// Two variables, x (added first) and y, and whatever relations a case adds.
struct TwoVariableCase {
    const char* name;
    // Receives the solver and the two indices returned by addVariable, in that order.
    std::function<void(LayoutSolver&, std::size_t x, std::size_t y)> relations;
    // Expected solved values of x and y.
    double x, y;
};

// Each case builds a fresh solver, so no relations leak between cases. x is added before y, which
// decides the tie-break where a direction is left free.
void expectSolves(const TwoVariableCase& c)
{
    SCOPED_TRACE(c.name);
    LayoutSolver solver;
    auto x = solver.addVariable("x");
    auto y = solver.addVariable("y");
    c.relations(solver, x, y);
    auto result = solver.solve();
    // A conflict shows up here as its own failure, ahead of any wrong values.
    EXPECT_TRUE(result.brokenRequired.empty());
    EXPECT_NEAR(result.values[x], c.x, kTolerance);
    EXPECT_NEAR(result.values[y], c.y, kTolerance);
}

} // namespace

TEST(LayoutSolverTests, RequiredEqualitiesAndInequalitiesHold)
{
    const TwoVariableCase cases[] = {
        {"chained equalities", [](auto& s, auto x, auto y) {
             s.addConstraint(var(x), eq, num(10));
             s.addConstraint(var(y), eq, plus(var(x), 5));
         }, 10, 15},
        {"bounds that exclude 0 hold with equality", [](auto& s, auto x, auto y) {
             // x ≥ 10 and y ≤ -5 both exclude 0, so the pull toward 0 stops each on its bound: 10
             // and -5.
             s.addConstraint(var(x), ge, num(10));
             s.addConstraint(var(y), le, num(-5));
         }, 10, -5},
        {"bounds that allow 0 leave 0", [](auto& s, auto x, auto y) {
             s.addConstraint(var(x), le, num(500));
             s.addConstraint(var(y), ge, num(-3));
         }, 0, 0},
        {"a free direction: the earlier variable takes 0", [](auto& s, auto x, auto y) {
             // x + y = 10 leaves a line of solutions; the earlier variable x is settled to 0
             // first, leaving y = 10.
             s.addConstraint(sum(x, y), eq, num(10));
         }, 0, 10},
        {"a free direction written the other way round", [](auto& s, auto x, auto y) {
             // x = y - 20 fixes y - x = 20. x still takes 0 and y becomes 20, so the order does
             // not depend on which side a variable is written.
             s.addConstraint(var(x), eq, plus(var(y), -20));
         }, 0, 20},
        {"redundant required relations", [](auto& s, auto x, auto y) {
             // x = 10 and 2x = 20 are the same relation, and y = 20 and y ≥ 20 agree with x + y =
             // 30, so repeats that agree must not be reported as broken.
             s.addConstraint(var(x), eq, num(10));
             s.addConstraint(var(x, 2), eq, num(20));
             s.addConstraint(sum(x, y), eq, num(30));
             s.addConstraint(var(y), eq, num(20));
             s.addConstraint(var(y), ge, num(20));
         }, 10, 20},
        {"degenerate vertex: four relations through one point", [](auto& s, auto x, auto y) {
             // At (5, 5) all four required relations hold with equality. y ≥ 5 and x + y ≤ 10 cap
             // x at 5, so the low pull toward 100 only takes x there.
             s.addConstraint(var(x), le, var(y));
             s.addConstraint(sum(x, y), le, num(10));
             s.addConstraint(var(x, 2), le, plus(var(y), 5));
             s.addConstraint(var(y), ge, num(5));
             s.addConstraint(var(x), eq, num(100), LayoutPriority::defaultLow);
         }, 5, 5},
        {"an optional pull stops at a required bound", [](auto& s, auto x, auto y) {
             // The required bound x ≤ 20 stops the pull toward 30, while y, held by nothing
             // required, reaches its pull target of 5.
             s.addConstraint(var(x), ge, num(10));
             s.addConstraint(var(x), le, num(20));
             s.addConstraint(var(x), eq, num(30), LayoutPriority::sceneSizeStayPut);
             s.addConstraint(var(y), eq, num(5), LayoutPriority::sceneSizeStayPut);
         }, 20, 5},
    };
    for (const auto& c : cases)
        expectSolves(c);
}

TEST(LayoutSolverTests, PrioritiesAreStrictlyOrdered)
{
    const TwoVariableCase cases[] = {
        {"the higher of two pulls wins", [](auto& s, auto x, auto) {
             // Both relations pull on x; defaultHigh wins outright, so x is 100 rather than a
             // compromise.
             s.addConstraint(var(x), eq, num(200), LayoutPriority::defaultLow);
             s.addConstraint(var(x), eq, num(100), LayoutPriority::defaultHigh);
         }, 100, 0},
        {"no amount of lower-priority violation outweighs a higher one", [](auto& s, auto x, auto) {
             // Each 1e6·x = 2e8 costs 1e6 per unit of x away from 200, ten of them 1e7 per unit. x
             // still stays at 100, so levels rank one after another and are never traded as
             // weights.
             s.addConstraint(var(x), eq, num(100), 251);
             for (int i = 0; i < 10; ++i)
                 s.addConstraint(var(x, 1e6), eq, num(2e8), 250);
         }, 100, 0},
        {"a lower priority still decides what the higher leaves open", [](auto& s, auto x, auto y) {
             // The defaultHigh relations allow any x ≤ 50 with y = 80 - x. The defaultLow pull
             // toward 80 takes x to 50, so y = 30, and the fittingSizeLevel pull on y toward 0
             // cannot override that.
             s.addConstraint(var(x), le, num(50), LayoutPriority::defaultHigh);
             s.addConstraint(sum(x, y), eq, num(80), LayoutPriority::defaultHigh);
             s.addConstraint(var(x), eq, num(80), LayoutPriority::defaultLow);
             s.addConstraint(var(y), eq, num(0), LayoutPriority::fittingSizeLevel);
         }, 50, 30},
    };
    for (const auto& c : cases)
        expectSolves(c);
}

TEST(LayoutSolverTests, WithinOnePriorityTheLeastWeightedViolationWins)
{
    const TwoVariableCase cases[] = {
        // Σ|error| puts x at the median; least squares would give 13.3.
        {"equalities count |error|", [](auto& s, auto x, auto) {
             // At x = 10 the total error is 10 + 0 + 20 = 30; at 13.3 it is about 13.3 + 3.3 +
             // 16.7 = 33.3.
             for (double target : {0.0, 10.0, 30.0})
                 s.addConstraint(var(x), eq, num(target), LayoutPriority::defaultLow);
         }, 10, 0},
        {"a relation written larger weighs more", [](auto& s, auto x, auto) {
             // 3x = 60 costs 3 per unit of x against 1 for x = 10. At x = 20 the total is 10, and
             // at x = 10 it is 30.
             s.addConstraint(var(x), eq, num(10), LayoutPriority::defaultLow);
             s.addConstraint(var(x, 3), eq, num(60), LayoutPriority::defaultLow);
         }, 20, 0},
        {"an inequality costs nothing while it holds", [](auto& s, auto x, auto) {
             // x = 50 already satisfies x ≥ 40, so the inequality adds nothing and x sits at 50.
             s.addConstraint(var(x), eq, num(50), LayoutPriority::defaultLow);
             s.addConstraint(var(x), ge, num(40), LayoutPriority::defaultLow);
         }, 50, 0},
        {"and only its shortfall when it does not", [](auto& s, auto x, auto) {
             // On [10, 20] the cost is 50 - x; on [20, 40] it is x + 10. Both give 30 at x = 20,
             // the minimum.
             s.addConstraint(var(x), eq, num(10), LayoutPriority::defaultLow);
             s.addConstraint(var(x), eq, num(20), LayoutPriority::defaultLow);
             s.addConstraint(var(x), ge, num(40), LayoutPriority::defaultLow);
         }, 20, 0},
    };
    for (const auto& c : cases)
        expectSolves(c);
}

TEST(LayoutSolverTests, ConflictingRequiredRelationsBreakTheLaterOnes)
{
    struct Case {
        const char* name;
        // first and second are the two conflicting required widths; kept is the one expected to
        // survive, the first added, whichever is larger.
        double first, second, kept;
    } cases[] = {
        {"narrower first", 10, 20, 10},
        {"wider first", 20, 10, 20},
    };
    auto log = testing_support::LogCapture::install(); // the broken relations are logged, not printed
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutSolver solver;
        auto width = solver.addVariable("box.width");
        auto copy = solver.addVariable("copy.width");
        solver.addConstraint(var(width), eq, num(c.first));
        // addConstraint returns the relation's id, kept to compare with brokenRequired.
        auto second = solver.addConstraint(var(width), eq, num(c.second));
        // copy follows width, showing that dependent variables see the kept value.
        solver.addConstraint(var(copy), eq, var(width));
        auto result = solver.solve();
        // Only the later of the two conflicting relations is reported.
        EXPECT_EQ(result.brokenRequired, std::vector<LayoutSolver::ConstraintId>{second});
        EXPECT_NEAR(result.values[width], c.kept, kTolerance);
        EXPECT_NEAR(result.values[copy], c.kept, kTolerance);
    }
    log->uninstall();
}

TEST(LayoutSolverTests, BrokenRelationIsLoggedAndStillOutranksOptionalOnes)
{
    auto log = testing_support::LogCapture::install();
    LayoutSolver solver;
    auto x = solver.addVariable("left.width");
    auto y = solver.addVariable("right.width");
    solver.addConstraint(var(x), ge, num(0)); // on the same variable, but no part of the conflict
    solver.addConstraint(var(x), le, num(10));
    solver.addConstraint(var(y), le, num(10));
    // x ≤ 10 and y ≤ 10 cap x + y at 20, so this required total of 30 is the relation that breaks.
    auto total = solver.addConstraint(sum(x, y), eq, num(30));
    // If the broken total were simply dropped, these pulls would set x = y = 0.
    solver.addConstraint(var(x), eq, num(0), 998);
    solver.addConstraint(var(y), eq, num(0), 998);
    auto result = solver.solve();
    // Uninstalled before the assertions, so a failing ASSERT cannot return with the capture still
    // installed.
    log->uninstall();

    EXPECT_EQ(result.brokenRequired, std::vector<LayoutSolver::ConstraintId>{total});
    // At priority 999 it comes as close as it can, above the pulls toward 0 at 998.
    EXPECT_NEAR(result.values[x], 10, kTolerance);
    EXPECT_NEAR(result.values[y], 10, kTolerance);
    // One conflict yields exactly one error record in the "Layout" category.
    auto records = log->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Layout");
    EXPECT_EQ(records[0].type, foundation::OSLogType::error);
    // The message names the broken relation in backquotes and the required relations it conflicts
    // with, using addVariable's names. x ≥ 0 must be absent, since it plays no part.
    for (const char* relation : {"`left.width + right.width == 30`", "left.width <= 10", "right.width <= 10"})
        EXPECT_NE(records[0].message.find(relation), std::string::npos) << relation << " in " << records[0].message;
    EXPECT_EQ(records[0].message.find("left.width >= 0"), std::string::npos) << records[0].message;
}

// The camera screen's preview: as wide as the window unless that makes it taller than the window
// below the safe top, at a 1.78 height-to-width ratio, centred, as high up as allowed. The height
// limit narrows the width, which only a solve over both axes at once gets right.
TEST(LayoutSolverTests, CameraPreviewNarrowsToFitTheWindowHeight)
{
    struct Case {
        double windowWidth, windowHeight, safe;
        // Example: a 600 × 800 window with no safe top. Full width would need 600 × 1.78 = 1068 of
        // height, so height caps at 800, width becomes 800 / 1.78 ≈ 449.4 and left is half the
        // leftover width. A safe top of 40 leaves 760.
        double left, top, width, height;
    } cases[] = {
        {600, 800, 0, (600 - 800 / 1.78) / 2, 0, 800 / 1.78, 800},
        {390, 844, 0, 0, 0, 390, 390 * 1.78},
        {1024, 768, 0, (1024 - 768 / 1.78) / 2, 0, 768 / 1.78, 768},
        {390, 844, 47, 0, 47, 390, 390 * 1.78},
        {600, 800, 40, (600 - 760 / 1.78) / 2, 40, 760 / 1.78, 760},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowWidth << " x " << c.windowHeight << ", safe top " << c.safe);
        LayoutSolver solver;
        auto rootTop = solver.addVariable("root.top");
        auto rootWidth = solver.addVariable("root.width");
        auto rootHeight = solver.addVariable("root.height");
        auto safeTop = solver.addVariable("root.safeTop");
        auto left = solver.addVariable("preview.left");
        auto top = solver.addVariable("preview.top");
        auto width = solver.addVariable("preview.width");
        auto height = solver.addVariable("preview.height");
        solver.addConstraint(var(rootTop), eq, num(0));
        solver.addConstraint(var(rootWidth), eq, num(c.windowWidth));
        solver.addConstraint(var(rootHeight), eq, num(c.windowHeight));
        solver.addConstraint(var(safeTop), eq, num(c.safe));
        // Required: no wider than the window, a fixed height-to-width ratio, top at or below the
        // safe top, bottom within the window.
        solver.addConstraint(var(width), le, var(rootWidth));
        solver.addConstraint(var(height), eq, var(width, 1.78));
        solver.addConstraint(var(top), ge, var(safeTop));
        solver.addConstraint(sum(top, height), le, sum(rootTop, rootHeight));
        // left + width / 2 = rootWidth / 2 centres the preview horizontally.
        solver.addConstraint({{{left, 1}, {width, 0.5}}, 0}, eq, var(rootWidth, 0.5));
        // Full width is only a defaultHigh wish, so the required height limit can narrow it. The
        // defaultLow pull of top toward 0 lands on the safe top.
        solver.addConstraint(var(width), eq, var(rootWidth), LayoutPriority::defaultHigh);
        solver.addConstraint(var(top), eq, var(rootTop), LayoutPriority::defaultLow);
        auto result = solver.solve();
        EXPECT_TRUE(result.brokenRequired.empty());
        EXPECT_NEAR(result.values[left], c.left, kTolerance);
        EXPECT_NEAR(result.values[top], c.top, kTolerance);
        EXPECT_NEAR(result.values[width], c.width, kTolerance);
        EXPECT_NEAR(result.values[height], c.height, kTolerance);
    }
}

// Random small systems against brute force. The answer is one point (the pull toward 0 settles
// every freedom), where the linear pieces of the violations meet: a crossing of three of the
// relations' planes and the planes v = 0. Trying every crossing finds it independently.
TEST(LayoutSolverTests, MatchesBruteForceOnRandomSystems)
{
    // n is the number of variables, and a Point holds one value per variable.
    constexpr int n = 3;
    using Point = std::array<double, n>;
    struct Relation {
        Point a;
        LayoutRelation relation;
        double b;
        float priority;
    };
    // Required plus three optional levels. costs indexes levels 1 to 3 of this array.
    const float priorities[] = {LayoutPriority::required, 750, 250, 1};
    auto dot = [](const Point& a, const Point& p) { return a[0] * p[0] + a[1] * p[1] + a[2] * p[2]; };
    // Mirrors the solver's cost: |e| for an equality, only the overshoot for ≤, only the shortfall
    // for ≥.
    auto violation = [&](const Relation& r, const Point& p) {
        double e = dot(r.a, p) - r.b;
        return r.relation == eq ? std::abs(e) : r.relation == le ? std::max(e, 0.0) : std::max(-e, 0.0);
    };

    // A fixed seed replays the same 400 trials every run, so a failure can be reproduced from its
    // trial number.
    std::mt19937 random(20261212);
    auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        // Required relations all hold at p0, so none of them conflicts.
        Point p0{double(integer(-10, 10)), double(integer(-10, 10)), double(integer(-10, 10))};
        // Each trial has between 2 and 7 relations.
        std::vector<Relation> relations(integer(2, 7));
        for (Relation& r : relations) {
            // Coefficients lie in -2..2. An all-zero row is redrawn, since it names no variable.
            do
                r.a = {double(integer(-2, 2)), double(integer(-2, 2)), double(integer(-2, 2))};
            while (r.a == Point{});
            r.relation = std::array{eq, le, ge}[integer(0, 2)];
            r.priority = priorities[integer(0, 3)];
            // Optional relations get a random right-hand side. Required ones are built around p0:
            // equalities pass through it, ≤ adds 0..5 of slack and ≥ subtracts it.
            if (r.priority < LayoutPriority::required)
                r.b = integer(-30, 30);
            else
                r.b = dot(r.a, p0) + (r.relation == le ? integer(0, 5) : r.relation == ge ? -integer(0, 5) : 0);
        }

        LayoutSolver solver;
        for (int v = 0; v < n; ++v)
            solver.addVariable("v" + std::to_string(v));
        for (const Relation& r : relations) {
            // Zero coefficients are left out. Variables are referred to by the loop index v, as
            // are result.values below.
            LinearExpression lhs;
            for (int v = 0; v < n; ++v)
                if (r.a[v] != 0)
                    lhs.terms.push_back({v, r.a[v]});
            solver.addConstraint(lhs, r.relation, num(r.b), r.priority);
        }
        auto result = solver.solve();
        ASSERT_TRUE(result.brokenRequired.empty());

        // Costs by rank: optional violations by priority, then |v0|, |v1|, |v2|.
        auto costs = [&](const Point& p) {
            // cost[0..2] are the violation sums at priorities 750, 250 and 1; cost[3..5] are |v0|,
            // |v1| and |v2|.
            std::array<double, 3 + n> cost{};
            for (const Relation& r : relations)
                for (int level = 0; level < 3; ++level)
                    if (r.priority == priorities[level + 1])
                        cost[level] += violation(r, p);
            for (int v = 0; v < n; ++v)
                cost[3 + v] = std::abs(p[v]);
            return cost;
        };
        // Candidate planes are each relation's a·p = b plus the coordinate planes v = 0.
        std::vector<std::pair<Point, double>> planes; // a·p = b
        for (const Relation& r : relations)
            planes.push_back({r.a, r.b});
        for (int v = 0; v < n; ++v) {
            Point axis{};
            axis[v] = 1;
            planes.push_back({axis, 0});
        }
        std::vector<Point> candidates;
        for (std::size_t i = 0; i < planes.size(); ++i)
            for (std::size_t j = i + 1; j < planes.size(); ++j)
                for (std::size_t k = j + 1; k < planes.size(); ++k) {
                    // Cramer's rule via cross products gives p = (b_i(b×c) + b_j(c×a) + b_k(a×b))
                    // / a·(b×c). Triples with |det| < 1e-9 have no single crossing and are
                    // skipped.
                    const Point &a = planes[i].first, &b = planes[j].first, &c = planes[k].first;
                    Point bc{b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
                    Point ca{c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
                    Point ab{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                    double det = dot(a, bc);
                    if (std::abs(det) < 1e-9)
                        continue;
                    Point p;
                    for (int v = 0; v < n; ++v)
                        p[v] = (planes[i].second * bc[v] + planes[j].second * ca[v] + planes[k].second * ab[v]) / det;
                    // Only crossings that satisfy every required relation become candidates.
                    if (std::ranges::all_of(relations, [&](const Relation& r) {
                            return r.priority < LayoutPriority::required || violation(r, p) <= 1e-9;
                        }))
                        candidates.push_back(p);
                }
        ASSERT_FALSE(candidates.empty());
        // Filtering rank by rank, each pass keeps only candidates within 1e-9 of the best cost at
        // that rank. This applies the strict order, and the first survivor is taken as the answer.
        for (std::size_t rank = 0; rank < 3 + n; ++rank) {
            double best = std::ranges::min(candidates | std::views::transform([&](const Point& p) { return costs(p)[rank]; }));
            std::erase_if(candidates, [&](const Point& p) { return costs(p)[rank] > best + 1e-9; });
        }
        for (int v = 0; v < n; ++v)
            EXPECT_NEAR(result.values[v], candidates.front()[v], kTolerance) << "v" << v;
    }
}
