#pragma once
// The linear solver behind Auto Layout: variables (a view's edges, sizes, centres), linear
// relations between them (=, ≤, ≥) and priorities. Required relations (priority 1000) must hold;
// optional ones are satisfied as well as they can be, strictly by priority (no number of
// violations at a lower priority outweighs one at a higher), and within one priority by the least
// weighted violation. Both axes are solved together in one system, so a relation that ties a
// height to a width (height = width × 1.78) carries a limit on one axis over to the other.
//
// Required relations that cannot all hold are not an error of the caller's program: `solve` keeps
// the largest set it can (the earlier-added ones win), reports the others as broken and treats
// them as optional at the highest optional priority, as the phone platform does.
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
    const std::string& variableName(VariableId variable) const;
    std::size_t variableCount() const;

    // lhs relation rhs, at `priority` (0 < priority ≤ 1000).
    ConstraintId addConstraint(LinearExpression lhs, LayoutRelation relation, LinearExpression rhs,
        float priority = LayoutPriority::required);
    void removeConstraint(ConstraintId constraint);
    void setPriority(ConstraintId constraint, float priority);
    void setConstant(ConstraintId constraint, double rhsConstant);

    // Solves the system as it stands. Variables that nothing pins come out as 0.
    Result solve() const;

private:
    struct Constraint {
        LinearExpression lhs;
        LayoutRelation relation = LayoutRelation::equal;
        LinearExpression rhs;
        float priority = LayoutPriority::required;
        bool active = true;
    };
    std::vector<std::string> m_variables;
    std::vector<Constraint> m_constraints;
};

} // namespace uikit
