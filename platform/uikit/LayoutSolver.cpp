/*
 * Stores variables and prioritised linear relations, and solves them in a fresh tableau on each
 * `solve`. Required relations are added first, in the order they were added, and any that fail are
 * marked broken. Every optional or broken relation then gets error symbols, which are minimised
 * one priority level at a time, highest first. Remaining freedom is settled by drawing each
 * variable toward zero in id order. Each broken relation is then logged by replaying it against
 * the earlier kept required ones in a tableau that tracks where its rows came from, so the log can
 * name the conflict.
 */
#include "platform/uikit/LayoutSolver.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/detail/LinearTableau.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

using detail::RowRelation;

// Where a required relation that had to be broken goes on: above every ordinary optional one.
constexpr float kBrokenRequiredPriority = 999;

// Shortest text that reads back as the same number: 1.78, not 1.7800000000000000266.
std::string number(double value)
{
    char buffer[32];
    // `to_chars` without a precision gives the shortest form that reads back exactly.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

bool isRequired(float priority) { return priority >= LayoutPriority::required; }

void checkPriority(float priority)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(priority > 0 && priority <= LayoutPriority::required))
        foundation::fatalError("Layout priority " + number(priority) + " is outside (0, 1000]");
}

void checkFinite(const LinearExpression& expression)
{
    bool finite = std::isfinite(expression.constant)
        && std::ranges::all_of(expression.terms, [](const auto& term) { return std::isfinite(term.second); });
    if (!finite)
        foundation::fatalError("A layout relation has a coefficient or constant that is not a finite number");
}

// lhs − rhs, turned so that the relation reads `= 0` or `≥ 0`.
detail::Expression rowOf(const LinearExpression& lhs, LayoutRelation relation, const LinearExpression& rhs)
{
    // Flips a ≤ so every row reads `= 0` or `≥ 0`. For `x ≤ 500`, the sign is −1, giving the row
    // −x + 500 ≥ 0.
    double sign = relation == LayoutRelation::lessThanOrEqual ? -1 : 1;
    detail::Expression row{sign * (lhs.constant - rhs.constant), {}};
    for (auto [variable, coefficient] : lhs.terms)
        row.terms.push_back({static_cast<detail::Symbol>(variable), sign * coefficient});
    for (auto [variable, coefficient] : rhs.terms)
        row.terms.push_back({static_cast<detail::Symbol>(variable), -sign * coefficient});
    return row;
}

RowRelation rowRelation(LayoutRelation relation)
{
    return relation == LayoutRelation::equal ? RowRelation::equalZero : RowRelation::atLeastZero;
}

std::string_view relationSymbol(LayoutRelation relation)
{
    switch (relation) {
    case LayoutRelation::lessThanOrEqual:
        return "<=";
    case LayoutRelation::equal:
        return "==";
    case LayoutRelation::greaterThanOrEqual:
        return ">=";
    }
    return "?";
}

} // namespace

LayoutSolver::VariableId LayoutSolver::addVariable(std::string name)
{
    m_variables.push_back(std::move(name));
    // Ids are the positions in `m_variables`, so they start at 0 and rise by one.
    return m_variables.size() - 1;
}

const std::string& LayoutSolver::variableName(VariableId variable) const
{
    if (variable >= m_variables.size())
        foundation::fatalError("Layout variable " + std::to_string(variable) + " does not exist");
    return m_variables[variable];
}

LayoutSolver::ConstraintId LayoutSolver::addConstraint(LinearExpression lhs, LayoutRelation relation,
    LinearExpression rhs, float priority)
{
    checkPriority(priority);
    checkFinite(lhs);
    checkFinite(rhs);
    for (const LinearExpression* side : {&lhs, &rhs})
        for (const auto& term : side->terms)
            variableName(term.first); // checks the id
    m_constraints.push_back({std::move(lhs), relation, std::move(rhs), priority});
    return m_constraints.size() - 1;
}

LayoutSolver::Result LayoutSolver::solve() const
{
    detail::LinearTableau tableau(m_variables.size());
    Result result;
    result.values.resize(m_variables.size());

    // Required relations first, in the order they were added: each one is kept when it can hold
    // together with those kept before it.
    std::vector<bool> broken(m_constraints.size(), false);
    for (ConstraintId id = 0; id < m_constraints.size(); ++id) {
        const Constraint& c = m_constraints[id];
        // A required relation is marked broken as soon as it cannot join those kept before it.
        if (isRequired(c.priority) && !tableau.addRequired(rowOf(c.lhs, c.relation, c.rhs), rowRelation(c.relation))) {
            broken[id] = true;
            result.brokenRequired.push_back(id);
        }
    }

    // Then every optional one, grouped by priority, the highest group minimised first.
    std::vector<std::pair<float, detail::Symbol>> errors;
    for (ConstraintId id = 0; id < m_constraints.size(); ++id) {
        const Constraint& c = m_constraints[id];
        if (isRequired(c.priority) && !broken[id])
            continue;
        // A broken required relation re-enters at priority 999, ahead of ordinary optional ones
        // but still optional.
        float priority = broken[id] ? kBrokenRequiredPriority : c.priority;
        // Adding the row yields one or two error symbols; the second is kNoSymbol when only one
        // exists.
        auto [first, second] = tableau.addOptional(rowOf(c.lhs, c.relation, c.rhs), rowRelation(c.relation));
        errors.push_back({priority, first});
        if (second != detail::kNoSymbol)
            errors.push_back({priority, second});
    }
    // A stable sort by priority, descending, keeps relations of equal priority in the order they
    // were added.
    std::ranges::stable_sort(errors, std::ranges::greater{}, &std::pair<float, detail::Symbol>::first);
    std::vector<detail::Symbol> level;
    for (std::size_t i = 0; i < errors.size();) {
        level.clear();
        std::size_t end = i;
        // Gathers the run of equal priority: for 750, 750 and 250, the two 750 errors are
        // minimised together, then the 250 one.
        for (; end < errors.size() && errors[end].first == errors[i].first; ++end)
            level.push_back(errors[end].second);
        tableau.minimize(level);
        i = end;
    }

    // What the relations leave free is drawn toward 0, earlier-added variables first.
    for (VariableId v = 0; v < m_variables.size(); ++v)
        tableau.settleTowardZero(static_cast<detail::Symbol>(v));
    for (VariableId v = 0; v < m_variables.size(); ++v)
        result.values[v] = tableau.value(static_cast<detail::Symbol>(v));

    for (ConstraintId id : result.brokenRequired)
        logBroken(id, broken);
    return result;
}

std::string LayoutSolver::describe(const LinearExpression& expression) const
{
    std::string text;
    for (auto [variable, coefficient] : expression.terms) {
        // Zero terms are skipped, and the first sign is written bare. For terms (x, 1) and (y, −2)
        // with constant 3, this yields "x - 2*y + 3".
        if (coefficient == 0)
            continue;
        if (text.empty())
            text += coefficient < 0 ? "-" : "";
        else
            text += coefficient < 0 ? " - " : " + ";
        if (std::abs(coefficient) != 1)
            text += number(std::abs(coefficient)) + "*";
        text += m_variables[variable];
    }
    if (text.empty())
        return number(expression.constant);
    if (expression.constant != 0)
        text += (expression.constant < 0 ? " - " : " + ") + number(std::abs(expression.constant));
    return text;
}

std::string LayoutSolver::describe(ConstraintId id) const
{
    const Constraint& c = m_constraints[id];
    return describe(c.lhs) + " " + std::string(relationSymbol(c.relation)) + " " + describe(c.rhs);
}

// One record per broken relation. The relations it conflicts with are found again in a tableau
// that tracks where each row came from: the required relations kept before it, replayed in
// order, until it fails against them; its proof of failure names those it combined.
void LayoutSolver::logBroken(ConstraintId id, const std::vector<bool>& broken) const
{
    detail::LinearTableau tableau(m_variables.size(), detail::Explanation::tracked);
    std::vector<ConstraintId> replayed;
    bool failed = false;
    // Replays the kept required relations up to and including `id`, skipping optional ones and
    // others already broken, and stops at the first failure.
    for (ConstraintId other = 0; other <= id && !failed; ++other) {
        const Constraint& c = m_constraints[other];
        if (other != id && (!isRequired(c.priority) || broken[other]))
            continue;
        replayed.push_back(other);
        failed = !tableau.addRequired(rowOf(c.lhs, c.relation, c.rhs), rowRelation(c.relation));
    }
    std::string message = "Cannot satisfy every required layout relation at once. Breaking `" + describe(id)
        + "`; it now counts as optional at priority " + number(kBrokenRequiredPriority) + ".";
    // Conflict entries index the replay order, and are turned back into relations through
    // `replayed`. The list is added only when `id` itself was the row that failed.
    if (failed && replayed.back() == id && !tableau.conflict().empty()) {
        message += " It cannot hold together with these required relations added before it:";
        for (std::size_t call : tableau.conflict())
            message += "\n    " + describe(replayed[call]);
    }
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Layout");
    foundation::writeLog(*log, foundation::OSLogType::error, message);
}

} // namespace uikit
