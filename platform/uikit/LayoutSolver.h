#pragma once
// The linear solver behind Auto Layout: variables (a view's edges, sizes, centres), linear
// relations between them (=, ≤, ≥) and priorities. Required relations (priority 1000) must hold;
// optional ones are satisfied as well as they can be, strictly by priority (no number of
// violations at a lower priority outweighs one at a higher), and within one priority by the least
// weighted violation. Both axes are solved together in one system, so a relation that ties a
// height to a width (height = width × 1.78) carries a limit on one axis over to the other.
//
// Required relations that cannot all hold are not an error of the caller's program: `solve` takes
// them in the order they were added and keeps each one that can hold together with those kept
// before it (so the earlier-added ones win); it logs the others (category "Layout", naming the
// relation and the earlier required ones that, together, rule it out), reports them as broken and
// treats them as optional at priority 999, as the phone platform does. Every solve that has to
// break a relation logs it again, so a conflict shows up for as long as it lasts.
//
// The violation of an optional relation is measured in its own units, |lhs − rhs| for `=` and the
// shortfall alone for ≤ and ≥, so writing it with larger coefficients weighs it more within its
// priority. Where the relations leave freedom (a variable nothing pins, `x ≤ 500`, `a + b = 10`),
// the answer is still unique: each variable in turn, earliest-added first, is drawn as close to 0
// as the relations and the variables before it allow (so x = 0, a = 0 and b = 10).
//
// Exact up to rounding: values are those of the true optimum to within 1e-6 for layout-sized
// figures. Out-of-range ids, priorities outside (0, 1000] and numbers that are not finite are
// programming errors (fatalError).
//
// Plain values, no Qt, no threads: the view layer owns one solver per window and calls it on the
// main thread.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace uikit {

enum class LayoutRelation { lessThanOrEqual, equal, greaterThanOrEqual };

// Priorities as the platform names them; 1000 is required.
namespace LayoutPriority {
inline constexpr float required = 1000;
inline constexpr float defaultHigh = 750;
inline constexpr float dragThatCanResizeScene = 510;
inline constexpr float sceneSizeStayPut = 500;
inline constexpr float defaultLow = 250;
inline constexpr float fittingSizeLevel = 50;
} // namespace LayoutPriority

// constant + Σ coefficient × variable.
struct LinearExpression {
    std::vector<std::pair<std::size_t, double>> terms; // (variable, coefficient)
    double constant = 0;

    static LinearExpression variable(std::size_t v, double coefficient = 1) { return {{{v, coefficient}}, 0}; }
    static LinearExpression value(double constant) { return {{}, constant}; }
};

class LayoutSolver {
public:
    using VariableId = std::size_t;
    using ConstraintId = std::size_t;

    struct Result {
        std::vector<double> values;               // by VariableId
        std::vector<ConstraintId> brokenRequired; // required relations that could not hold
    };

    // A new unknown; `name` only serves the log of broken relations.
    VariableId addVariable(std::string name);

    // lhs relation rhs, at `priority` (0 < priority ≤ 1000).
    ConstraintId addConstraint(LinearExpression lhs, LayoutRelation relation, LinearExpression rhs,
        float priority = LayoutPriority::required);

    // Solves the system as it stands. Variables that nothing pins come out as 0.
    Result solve() const;

private:
    const std::string& variableName(VariableId variable) const;
    struct Constraint {
        LinearExpression lhs;
        LayoutRelation relation = LayoutRelation::equal;
        LinearExpression rhs;
        float priority = LayoutPriority::required;
    };
    std::string describe(const LinearExpression& expression) const;
    std::string describe(ConstraintId id) const;
    void logBroken(ConstraintId id, const std::vector<bool>& broken) const;

    std::vector<std::string> m_variables;
    std::vector<Constraint> m_constraints;
};

} // namespace uikit
