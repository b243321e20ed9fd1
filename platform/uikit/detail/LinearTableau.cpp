#include "platform/uikit/detail/LinearTableau.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace uikit::detail {

namespace {

// Coefficients this small are what is left of a cancellation, not a relation.
constexpr double kNegligible = 1e-11;
// Reduced costs and pivot elements beyond this count as non-zero.
constexpr double kEpsilon = 1e-9;
// A required relation missed by no more than this (in its own units) still holds: far below a
// device pixel, far above the rounding of layout-sized numbers.
constexpr double kFeasibilityTolerance = 1e-7;

Expression unit(Symbol symbol) { return {0, {{symbol, 1}}}; }

void negate(Expression& expression)
{
    expression.constant = -expression.constant;
    for (Term& term : expression.terms)
        term.coefficient = -term.coefficient;
}

} // namespace

double Expression::coefficientOf(Symbol symbol) const
{
    auto it = std::lower_bound(terms.begin(), terms.end(), symbol,
        [](const Term& term, Symbol s) { return term.symbol < s; });
    return it != terms.end() && it->symbol == symbol ? it->coefficient : 0;
}

LinearTableau::LinearTableau(std::size_t externalCount, Explanation explanation)
    : m_explanation(explanation)
{
    m_kinds.assign(externalCount, Kind::external);
    m_rowOf.assign(externalCount, kNoRow);
    m_fixed.assign(externalCount, false);
}

Symbol LinearTableau::addSymbol(Kind kind)
{
    m_kinds.push_back(kind);
    m_rowOf.push_back(kNoRow);
    m_fixed.push_back(false);
    return static_cast<Symbol>(m_kinds.size() - 1);
}

// destination += factor × source, leaving out the symbol `drop` of destination (the one being
// replaced by source). Both term lists are sorted; the result is too.
void LinearTableau::addScaled(Expression& destination, const Expression& source, double factor, Symbol drop)
{
    destination.constant += factor * source.constant;
    m_scratch.clear();
    auto a = destination.terms.begin();
    const auto aEnd = destination.terms.end();
    auto b = source.terms.begin();
    const auto bEnd = source.terms.end();
    while (a != aEnd || b != bEnd) {
        if (b == bEnd || (a != aEnd && a->symbol < b->symbol)) {
            if (a->symbol != drop)
                m_scratch.push_back(*a);
            ++a;
        } else if (a == aEnd || b->symbol < a->symbol) {
            double coefficient = factor * b->coefficient;
            if (std::abs(coefficient) > kNegligible)
                m_scratch.push_back({b->symbol, coefficient});
            ++b;
        } else {
            double coefficient = (a->symbol == drop ? 0 : a->coefficient) + factor * b->coefficient;
            if (std::abs(coefficient) > kNegligible)
                m_scratch.push_back({a->symbol, coefficient});
            ++a;
            ++b;
        }
    }
    destination.terms.swap(m_scratch);
}

// The expression over nonbasic symbols: basic ones replaced by their rows, held ones dropped.
Expression LinearTableau::substituted(const Expression& expression)
{
    Expression result{expression.constant, {}};
    for (const Term& term : expression.terms) {
        if (m_fixed[term.symbol])
            continue;
        if (std::size_t row = m_rowOf[term.symbol]; row != kNoRow)
            addScaled(result, m_rows[row].expression, term.coefficient, kNoSymbol);
        else
            addScaled(result, unit(term.symbol), term.coefficient, kNoSymbol);
    }
    return result;
}

// The external a new row is solved for: the latest-added one with a coefficient that is not small
// next to the others (a tiny pivot would amplify rounding). kNoSymbol when the row names none.
Symbol LinearTableau::subjectExternal(const Expression& expression) const
{
    double largest = 0;
    for (const Term& term : expression.terms)
        if (isExternal(term.symbol))
            largest = std::max(largest, std::abs(term.coefficient));
    if (largest <= kEpsilon)
        return kNoSymbol;
    for (auto it = expression.terms.rbegin(); it != expression.terms.rend(); ++it)
        if (isExternal(it->symbol) && std::abs(it->coefficient) >= 0.01 * largest)
            return it->symbol;
    return kNoSymbol;
}

// Turns `0 = expression` into a row for `subject` (a nonbasic symbol of the expression).
void LinearTableau::addRowSolvedFor(Expression expression, Symbol subject)
{
    double coefficient = expression.coefficientOf(subject);
    std::erase_if(expression.terms, [subject](const Term& term) { return term.symbol == subject; });
    for (Term& term : expression.terms)
        term.coefficient /= -coefficient;
    expression.constant /= -coefficient;
    m_rows.push_back({subject, std::move(expression)});
    m_rowOf[subject] = m_rows.size() - 1;
    substituteEverywhere(subject, m_rows.size() - 1);
}

// After `symbol` became basic in row `exceptRow`, replaces it by that row everywhere else.
void LinearTableau::substituteEverywhere(Symbol symbol, std::size_t exceptRow)
{
    const Expression& replacement = m_rows[exceptRow].expression;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (i == exceptRow)
            continue;
        if (double k = m_rows[i].expression.coefficientOf(symbol); k != 0)
            addScaled(m_rows[i].expression, replacement, k, symbol);
    }
    if (double k = m_objective.coefficientOf(symbol); k != 0)
        addScaled(m_objective, replacement, k, symbol);
}

void LinearTableau::pivot(std::size_t row, Symbol entering)
{
    Row& pivotRow = m_rows[row];
    const Symbol leaving = pivotRow.basic;
    const Expression& old = pivotRow.expression;
    // leaving = c + a·entering + rest  ⇒  entering = (leaving − c − rest) / a
    const double a = old.coefficientOf(entering);
    Expression solved{-old.constant / a, {}};
    solved.terms.reserve(old.terms.size());
    bool leavingPlaced = false;
    for (const Term& term : old.terms) {
        if (!leavingPlaced && leaving < term.symbol) {
            solved.terms.push_back({leaving, 1 / a});
            leavingPlaced = true;
        }
        if (term.symbol != entering)
            solved.terms.push_back({term.symbol, -term.coefficient / a});
    }
    if (!leavingPlaced)
        solved.terms.push_back({leaving, 1 / a});
    pivotRow = {entering, std::move(solved)};
    m_rowOf[leaving] = kNoRow;
    m_rowOf[entering] = row;
    substituteEverywhere(entering, row);
}

// Primal simplex on m_objective with Bland's rule (lowest entering symbol, lowest leaving symbol
// on a tie), which cannot cycle on the degenerate vertices layouts are full of.
void LinearTableau::optimize()
{
    for (;;) {
        Symbol entering = kNoSymbol;
        for (const Term& term : m_objective.terms) {
            if (term.coefficient < -kEpsilon && canEnter(term.symbol)) {
                entering = term.symbol;
                break;
            }
        }
        if (entering == kNoSymbol)
            return;

        std::size_t leavingRow = kNoRow;
        double bestRatio = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            if (isExternal(row.basic))
                continue;
            double a = row.expression.coefficientOf(entering);
            if (a >= -kEpsilon)
                continue;
            double ratio = std::max(row.expression.constant, 0.0) / -a;
            if (leavingRow == kNoRow || ratio < bestRatio - kNegligible
                || (ratio <= bestRatio + kNegligible && row.basic < m_rows[leavingRow].basic)) {
                bestRatio = ratio;
                leavingRow = i;
            }
        }
        // The objectives here are sums of symbols ≥ 0, so they are bounded below and some row
        // always blocks; if rounding ever says otherwise, stop at the vertex we are on.
        if (leavingRow == kNoRow)
            return;
        pivot(leavingRow, entering);
    }
}

void LinearTableau::removeRow(std::size_t row)
{
    m_rowOf[m_rows[row].basic] = kNoRow;
    if (row + 1 != m_rows.size()) {
        m_rows[row] = std::move(m_rows.back());
        m_rowOf[m_rows[row].basic] = row;
    }
    m_rows.pop_back();
}

// Holds a nonbasic symbol at 0 for good: it leaves every row.
void LinearTableau::removeColumn(Symbol symbol)
{
    m_fixed[symbol] = true;
    auto bySymbol = [symbol](const Term& term) { return term.symbol == symbol; };
    for (Row& row : m_rows)
        std::erase_if(row.expression.terms, bySymbol);
    std::erase_if(m_objective.terms, bySymbol);
}

bool LinearTableau::addRequired(const Expression& expression, RowRelation relation)
{
    Expression row = substituted(expression);
    Symbol slack = kNoSymbol;
    if (relation == RowRelation::atLeastZero) {
        slack = addSymbol(Kind::slack); // the newest symbol, so appending keeps the order
        row.terms.push_back({slack, -1});
    }
    if (m_explanation == Explanation::tracked) {
        Symbol marker = addSymbol(Kind::marker);
        m_markers.push_back(marker);
        row.terms.push_back({marker, 1});
    }
    if (Symbol external = subjectExternal(row); external != kNoSymbol) {
        addRowSolvedFor(std::move(row), external);
        return true;
    }
    if (slack != kNoSymbol && row.constant >= 0) {
        addRowSolvedFor(std::move(row), slack);
        return true;
    }
    if (std::ranges::none_of(row.terms, [this](const Term& term) { return canEnter(term.symbol); })) {
        // Nothing can move: the earlier relations already decide it (its markers say which).
        bool holds = std::abs(row.constant) <= kFeasibilityTolerance;
        if (!holds)
            recordConflict(row);
        return holds;
    }

    // Phase one for this row alone: an artificial symbol stands for its error and is minimised;
    // the relation can hold exactly when that minimum is 0.
    if (row.constant < 0)
        negate(row);
    const Symbol artificial = addSymbol(Kind::artificial);
    m_objective = row;
    m_rows.push_back({artificial, std::move(row)});
    m_rowOf[artificial] = m_rows.size() - 1;
    optimize();
    const bool holds = m_objective.constant <= kFeasibilityTolerance;
    if (!holds)
        recordConflict(m_objective);
    m_objective = {};
    if (std::size_t at = m_rowOf[artificial]; at != kNoRow) {
        // Basic artificial: its row combines the new relation with nothing else, so dropping it
        // leaves exactly the earlier relations (its slack, if any, appears in no other row).
        Expression& rest = m_rows[at].expression;
        Symbol largest = kNoSymbol;
        double largestMagnitude = 0;
        for (const Term& term : rest.terms) {
            if (canEnter(term.symbol) && std::abs(term.coefficient) > largestMagnitude) {
                largest = term.symbol;
                largestMagnitude = std::abs(term.coefficient);
            }
        }
        if (!holds || largest == kNoSymbol) {
            removeRow(at);
        } else {
            rest.constant = 0;
            pivot(at, largest);
        }
    }
    removeColumn(artificial);
    return holds;
}

std::pair<Symbol, Symbol> LinearTableau::addOptional(const Expression& expression, RowRelation relation)
{
    Expression row = substituted(expression);
    const bool nonNegative = row.constant >= 0;
    Symbol external = subjectExternal(row);
    if (relation == RowRelation::equalZero) {
        // expression = above − below
        Symbol above = addSymbol(Kind::error);
        Symbol below = addSymbol(Kind::error);
        row.terms.push_back({above, -1});
        row.terms.push_back({below, 1});
        addRowSolvedFor(std::move(row), external != kNoSymbol ? external : nonNegative ? above : below);
        return {above, below};
    }
    // expression + shortfall = slack
    Symbol shortfall = addSymbol(Kind::error);
    Symbol slack = addSymbol(Kind::slack);
    row.terms.push_back({shortfall, 1});
    row.terms.push_back({slack, -1});
    addRowSolvedFor(std::move(row), external != kNoSymbol ? external : nonNegative ? slack : shortfall);
    return {shortfall, kNoSymbol};
}

void LinearTableau::minimize(const std::vector<Symbol>& errors)
{
    m_objective = {};
    for (Symbol error : errors) {
        if (m_fixed[error])
            continue;
        if (std::size_t row = m_rowOf[error]; row != kNoRow)
            addScaled(m_objective, m_rows[row].expression, 1, kNoSymbol);
        else
            addScaled(m_objective, unit(error), 1, kNoSymbol);
    }
    optimize();
    // At the optimum the objective is its constant plus non-negative multiples of nonbasic
    // symbols; holding the positive ones at 0 keeps it at its minimum from here on.
    std::vector<Symbol> positive;
    for (const Term& term : m_objective.terms)
        if (term.coefficient > kEpsilon)
            positive.push_back(term.symbol);
    m_objective = {};
    for (Symbol symbol : positive)
        removeColumn(symbol);
}

void LinearTableau::settleTowardZero(Symbol external)
{
    if (m_fixed[external])
        return;
    std::size_t row = m_rowOf[external];
    if (row == kNoRow) {
        removeColumn(external); // already 0
        return;
    }
    if (m_rows[row].expression.terms.empty())
        return; // pinned
    auto [above, below] = addOptional(unit(external), RowRelation::equalZero);
    minimize({above, below});
}

// `proof` is the failed relation combined with earlier ones; the markers in it name those.
void LinearTableau::recordConflict(const Expression& proof)
{
    m_conflict.clear();
    for (const Term& term : proof.terms) {
        if (!isMarker(term.symbol))
            continue;
        auto call = static_cast<std::size_t>(std::ranges::find(m_markers, term.symbol) - m_markers.begin());
        if (call + 1 < m_markers.size()) // not the failed relation itself
            m_conflict.push_back(call);
    }
}

double LinearTableau::value(Symbol symbol) const
{
    std::size_t row = m_rowOf[symbol];
    return row == kNoRow ? 0 : m_rows[row].expression.constant;
}

} // namespace uikit::detail
