#pragma once
// The simplex tableau under LayoutSolver. Each row reads `basic = constant + Σ coefficient × symbol`
// over nonbasic symbols and is kept sparse, as a layout relation names a handful of symbols.
// Externals (the solver's variables, symbols 0 … externalCount−1) may take any sign; every other
// symbol (slack, error, artificial) is ≥ 0, and the tableau stays feasible: every row with a
// restricted basic symbol has a constant ≥ 0 (up to rounding).
//
// Invariant: a row with a restricted basic symbol never names a nonbasic external. A new row is
// solved for an external whenever it names one, and pivots only exchange restricted symbols, so
// externals never reach an objective; a nonbasic external stays at 0 until it is made basic.
//
// Optimising works level by level: `minimize` finds the least sum of a set of error symbols, then
// fixes every nonbasic symbol whose reduced cost is positive at 0 — on what remains that sum cannot
// change, so later levels can never trade it away. That is exact, with no weights between levels.
//
// With Explanation::tracked, each required relation also carries a marker symbol that never moves;
// a marker's coefficient in a row records how much of its relation went into that row, so when a
// relation fails, the markers left in its phase-one objective name the earlier relations that,
// combined with it, prove it cannot hold. Solving does not need them; only the log of broken
// relations does.
//
// A value built and thrown away by one solve, on one thread.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace uikit::detail {

using Symbol = std::uint32_t;
inline constexpr Symbol kNoSymbol = UINT32_MAX;

struct Term {
    Symbol symbol;
    double coefficient;
};

// constant + Σ terms; in the tableau the terms are sorted by symbol and none is zero.
struct Expression {
    double constant = 0;
    std::vector<Term> terms;

    double coefficientOf(Symbol symbol) const;
};

// `atLeastZero` is expression ≥ 0; `equalZero` is expression = 0.
enum class RowRelation { equalZero, atLeastZero };

enum class Explanation { none, tracked };

class LinearTableau {
public:
    explicit LinearTableau(std::size_t externalCount, Explanation explanation = Explanation::none);

    // Adds a relation that must hold, unless it cannot hold together with the ones added before
    // it: then the tableau is left equivalent to what it was and the answer is false.
    // `expression` names externals only, in any order, repeats allowed.
    bool addRequired(const Expression& expression, RowRelation relation);

    // Adds a relation that may be violated and returns the error symbols that measure how much:
    // two for an equality (above, below), one for an inequality (the second is kNoSymbol).
    std::pair<Symbol, Symbol> addOptional(const Expression& expression, RowRelation relation);

    // Minimises the sum of `errors` over what earlier levels left free, then holds that minimum.
    void minimize(const std::vector<Symbol>& errors);

    // Draws an external as close to 0 as the relations and the earlier levels allow, then holds it
    // there. Called for each external in turn, it makes the solution unique.
    void settleTowardZero(Symbol external);

    double value(Symbol symbol) const;

    // With Explanation::tracked, after addRequired answered false: the earlier addRequired calls
    // (numbered from 0, in call order) whose relations, with the failed one, cannot all hold.
    const std::vector<std::size_t>& conflict() const { return m_conflict; }

private:
    enum class Kind : std::uint8_t { external, slack, error, artificial, marker };
    static constexpr std::size_t kNoRow = SIZE_MAX;

    struct Row {
        Symbol basic;
        Expression expression;
    };

    Symbol addSymbol(Kind kind);
    bool isExternal(Symbol symbol) const { return m_kinds[symbol] == Kind::external; }
    bool isMarker(Symbol symbol) const { return m_kinds[symbol] == Kind::marker; }
    bool canEnter(Symbol symbol) const { return !isExternal(symbol) && !isMarker(symbol); }
    void recordConflict(const Expression& proof);
    Expression substituted(const Expression& expression);
    Symbol subjectExternal(const Expression& expression) const;
    void addRowSolvedFor(Expression expression, Symbol subject);
    void substituteEverywhere(Symbol symbol, std::size_t exceptRow);
    void pivot(std::size_t row, Symbol entering);
    void optimize();
    void removeRow(std::size_t row);
    void removeColumn(Symbol symbol);
    void addScaled(Expression& destination, const Expression& source, double factor, Symbol drop);

    std::vector<Kind> m_kinds;
    std::vector<std::size_t> m_rowOf; // by symbol: its row, or kNoRow when nonbasic
    std::vector<bool> m_fixed;        // nonbasic symbols held at 0 for good
    std::vector<Row> m_rows;
    Expression m_objective;           // minimised by optimize(); empty otherwise
    std::vector<Term> m_scratch;
    Explanation m_explanation;
    std::vector<Symbol> m_markers; // by addRequired call, when tracked
    std::vector<std::size_t> m_conflict;
};

} // namespace uikit::detail
