// Times LayoutSolver::solve on a screen of 40 views: the window, a header with a title, nine rows
// stacked below it (each with an icon, a label and an accessory), and a footer button. Edges,
// widths, centres, a stack, aspect ratios and intrinsic sizes at lower priorities, as the view
// layer produces them. It is timed whole (every view pinned) and cut to its first 100 relations
// (the later views left partly free, which the solver settles toward 0). Prints the median, the
// 90th percentile and a few values to show the layout came out right.
//
//   layout_bench [ITERATIONS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/uikit/LayoutSolver.h"

using uikit::LayoutRelation;
using uikit::LayoutSolver;
using uikit::LinearExpression;
namespace LayoutPriority = uikit::LayoutPriority;

namespace {

// Each field holds the index of a solver variable, not a coordinate; `addView` hands out the
// indices.
struct View {
    std::size_t left, top, width, height;
};

// One constraint, kept in build order so that `solverFor` can cut the screen to its first N
// relations.
struct Relation {
    LinearExpression lhs;
    LayoutRelation relation;
    LinearExpression rhs;
    float priority;
};

// Each pair is (variable index, coefficient). The helpers below derive edges from a view's
// variables: for left 16 and width 358, `right` gives 374 and `centerX` gives 16 + 0.5 × 358 =
// 195.
LinearExpression terms(std::vector<std::pair<std::size_t, double>> t, double constant = 0) { return {std::move(t), constant}; }
LinearExpression right(const View& v, double constant = 0) { return terms({{v.left, 1}, {v.width, 1}}, constant); }
LinearExpression bottom(const View& v, double constant = 0) { return terms({{v.top, 1}, {v.height, 1}}, constant); }
LinearExpression centerX(const View& v, double constant = 0) { return terms({{v.left, 1}, {v.width, 0.5}}, constant); }
LinearExpression centerY(const View& v, double constant = 0) { return terms({{v.top, 1}, {v.height, 0.5}}, constant); }
LinearExpression one(std::size_t variable, double constant = 0) { return terms({{variable, 1}}, constant); }
LinearExpression value(double constant) { return LinearExpression::value(constant); }

// `names` is indexed by variable number, so a value in a solve result is found by looking its name
// up here.
struct Screen {
    std::vector<std::string> names;
    std::vector<View> views;
    std::vector<Relation> relations;

    // Gives the view four consecutive variables named "<name>.left", ".top", ".width" and
    // ".height". Root gets 0 to 3 and header 4 to 7, and so on, so the 40 views make 160
    // variables.
    View addView(const std::string& name)
    {
        View v{};
        for (auto [slot, part] : {std::pair{&v.left, ".left"}, {&v.top, ".top"}, {&v.width, ".width"}, {&v.height, ".height"}}) {
            *slot = names.size();
            names.push_back(name + part);
        }
        views.push_back(v);
        return v;
    }
    void add(LinearExpression lhs, LayoutRelation relation, LinearExpression rhs, float priority = LayoutPriority::required)
    {
        relations.push_back({std::move(lhs), relation, std::move(rhs), priority});
    }
};

constexpr auto eq = LayoutRelation::equal;
constexpr auto le = LayoutRelation::lessThanOrEqual;
constexpr auto ge = LayoutRelation::greaterThanOrEqual;

// There are 4 relations for root, 4 for the header, 5 for the title, 18 for each of the nine rows
// and 5 for the footer, 180 in all. A cut to 100 keeps the first four rows whole (85 relations).
// It then keeps 15 of row4's: its row, icon and accessory relations and the first two of its
// label. Rows 5 to 8 and the footer get none.
Screen buildScreen(double width, double height)
{
    Screen s;
    View root = s.addView("root");
    s.add(one(root.left), eq, value(0));
    s.add(one(root.top), eq, value(0));
    s.add(one(root.width), eq, value(width));
    s.add(one(root.height), eq, value(height));

    View header = s.addView("header");
    s.add(one(header.left), eq, one(root.left));
    s.add(right(header), eq, right(root));
    s.add(one(header.top), eq, one(root.top, 20));
    s.add(one(header.height), eq, value(56));
    View title = s.addView("title");
    s.add(centerX(title), eq, centerX(header));
    s.add(centerY(title), eq, centerY(header));
    s.add(one(title.width), le, one(header.width, -32));
    s.add(one(title.width), eq, value(180), LayoutPriority::defaultLow);
    s.add(one(title.height), eq, value(22), LayoutPriority::defaultHigh);

    View above = header;
    for (int i = 0; i < 9; ++i) {
        std::string n = std::to_string(i);
        View row = s.addView("row" + n);
        s.add(one(row.left), eq, one(root.left, 16));
        s.add(right(row), eq, right(root, -16));
        // Rows chain downward. The header ends at 20 + 56 = 76, so row0 starts at 84. If each row
        // takes its preferred 60, row i starts at 84 + 68i, and row8 starts at 628.
        s.add(one(row.top), eq, bottom(above, 8));
        s.add(one(row.height), ge, value(44));
        s.add(one(row.height), eq, value(60), LayoutPriority::defaultLow);
        View icon = s.addView("icon" + n);
        s.add(one(icon.left), eq, one(row.left, 8));
        s.add(centerY(icon), eq, centerY(row));
        s.add(one(icon.width), eq, one(icon.height));
        s.add(one(icon.width), eq, value(32), LayoutPriority::defaultHigh);
        View accessory = s.addView("accessory" + n);
        s.add(right(accessory), eq, right(row, -8));
        s.add(centerY(accessory), eq, centerY(row));
        s.add(one(accessory.width), eq, value(24));
        s.add(one(accessory.height), eq, value(24));
        View label = s.addView("label" + n);
        s.add(one(label.left), eq, right(icon, 8));
        s.add(centerY(label), eq, centerY(row));
        // The accessory's left edge is 374 − 8 − 24 = 342, so the label's right edge is at most
        // 334. Its left edge is at 24 + 32 + 8 = 64, which allows up to 270 and leaves the
        // preferred 240 room.
        s.add(right(label), le, one(accessory.left, -8));
        s.add(one(label.width), eq, value(240), LayoutPriority::defaultLow);
        s.add(one(label.height), eq, value(20), LayoutPriority::defaultHigh);
        above = row;
    }

    View button = s.addView("footer");
    s.add(centerX(button), eq, centerX(root));
    s.add(bottom(button), eq, bottom(root, -20));
    // The footer sits at 844 − 20 − 44 = 780, which stays above the minimum of 8 below the last
    // row.
    s.add(one(button.top), ge, bottom(above, 8));
    s.add(one(button.width), eq, value(120), LayoutPriority::defaultHigh);
    s.add(one(button.height), eq, value(44));
    return s;
}

// Every variable is added even when the relations are cut, so the result keeps one value per name.
// The lookups in `time` then stay in range.
LayoutSolver solverFor(const Screen& screen, std::size_t relationCount)
{
    LayoutSolver solver;
    for (const auto& name : screen.names)
        solver.addVariable(name);
    for (std::size_t i = 0; i < relationCount && i < screen.relations.size(); ++i) {
        const Relation& r = screen.relations[i];
        solver.addConstraint(r.lhs, r.relation, r.rhs, r.priority);
    }
    return solver;
}

// The solver is built once outside the timing, and only `solve` is measured. For 2000 iterations
// it runs 2200 times, discards the first 200 and sorts the 2000 kept. The median is element 1000
// and p90 element 1800.
void time(const char* what, const Screen& screen, std::size_t relationCount, int iterations)
{
    LayoutSolver solver = solverFor(screen, relationCount);
    LayoutSolver::Result result;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(iterations));
    for (int i = 0; i < iterations + iterations / 10; ++i) {
        auto start = std::chrono::steady_clock::now();
        result = solver.solve();
        auto end = std::chrono::steady_clock::now();
        if (i >= iterations / 10) // the first tenth warms caches and the allocator
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::ranges::sort(micros);
    // The relation count is capped, so the printed count is 180 when 180 or more are asked for.
    std::size_t count = std::min(relationCount, screen.relations.size());
    std::printf("%s: %zu views, %zu relations: median %.1f us, p90 %.1f us, broken %zu\n", what,
        screen.views.size(), count, micros[micros.size() / 2], micros[micros.size() * 9 / 10],
        result.brokenRequired.size());
    // These names all exist whether or not the relations are cut. Under the cut, row8 and the
    // footer are left without constraints.
    for (const char* name : {"row8.top", "label8.width", "footer.top", "title.left"}) {
        auto it = std::ranges::find(screen.names, name);
        std::printf("    %s = %g\n", name, result.values[static_cast<std::size_t>(it - screen.names.begin())]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument gives 0 from `atoi`. The floor of 10 keeps at least one warm-up run
    // and ten samples, so the percentile indices have data.
    int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (iterations < 10)
        iterations = 10;
    Screen screen = buildScreen(390, 844);
    time("whole screen", screen, screen.relations.size(), iterations);
    time("first 100 relations", screen, 100, iterations);
    return 0;
}
