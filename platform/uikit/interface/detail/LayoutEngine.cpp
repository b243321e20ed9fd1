/*
 * Lays out view trees with a linear constraint solver. For each pass, `System` gives every view
 * and layout guide it meets four variables (the minimum x and y in the root's coordinates, plus
 * the width and height). It pins autoresizing views to their current rectangles, adds
 * intrinsic-size constraints for constrained views, and turns each active constraint into a solver
 * constraint. `layOut` solves with the root's size fixed and writes frames back relative to each
 * superview. `fittingSize` leaves the root's size free, aims it at a target, and repeats the solve
 * until the widths used for wrapping text settle.
 */
#include "platform/uikit/interface/detail/LayoutEngine.h"

#include <cmath>
#include <functional>
#include <unordered_map>

#include "platform/foundation/OSLog.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/interface/detail/ViewAccess.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit::detail {

namespace {

// True only while `layOut` writes frames, which `isApplying` reports.
bool g_applying = false;

const foundation::OSLog& layoutLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("uikit", "LayoutConstraints");
    return *log;
}

struct Vars {
    // The root is pinned at 0,0 and every other view is offset from its superview, so x and y are
    // in the root's coordinates.
    LayoutSolver::VariableId x, y, w, h;
};

// Scales every coefficient and the constant, which applies a constraint's multiplier.
LinearExpression scaled(LinearExpression e, double factor)
{
    for (auto& term : e.terms)
        term.second *= factor;
    e.constant *= factor;
    return e;
}

LinearExpression plus(LinearExpression a, const LinearExpression& b)
{
    // Terms are appended, not merged, so one variable can appear twice.
    a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
    a.constant += b.constant;
    return a;
}

// The rectangle the engine places: centre and size, whatever the transform.
CGRect alignmentRect(const UIView& view)
{
    const auto& model = ViewAccess::model(view);
    // Built from the model's centre and size rather than the frame, so a transform does not move
    // the rectangle.
    return {model.center.x - model.size.width / 2, model.center.y - model.size.height / 2, model.size.width, model.size.height};
}

class System {
public:
    enum class Mode { place, fit };

    using Widths = std::unordered_map<const UIView*, double>;
    // `widths`, when given, maps views to the widths the previous fitting round found for them.
    System(UIView& root, Mode mode, const Widths* widths = nullptr) : m_root(root), m_mode(mode), m_widths(widths) {}

    LayoutSolver solver;
    std::unordered_map<const UILayoutItem*, Vars> vars;
    // Solver ids of user constraints, paired with their constraints so broken ones can be logged.
    std::vector<std::pair<LayoutSolver::ConstraintId, const NSLayoutConstraint*>> user;
    // Counts views laid out by constraints rather than by autoresizing.
    std::size_t constrainedViews = 0;

    bool inTree(const UIView& view) const { return view.isDescendant(m_root); }

    const Vars* varsFor(UILayoutItem& item)
    {
        if (auto it = vars.find(&item); it != vars.end())
            return &it->second;
        // A view outside the tree gives null, and `addUser` then drops the constraint.
        if (auto* view = dynamic_cast<UIView*>(&item))
            return inTree(*view) ? &viewVars(*view) : nullptr;
        // Any item that is not a view is taken to be a layout guide.
        auto* guide = static_cast<UILayoutGuide*>(&item);
        auto owner = guide->owningView();
        if (!owner || !inTree(*owner))
            return nullptr;
        const Vars ov = viewVars(*owner);
        const Vars gv = make(item, "UILayoutGuide");
        UIEdgeInsets insets;
        if (guide->kind() == UILayoutGuide::Kind::layoutMargins)
            insets = owner->layoutMargins();
        else if (guide->kind() == UILayoutGuide::Kind::safeArea)
            insets = owner->safeAreaInsets();
        // Margin and safe-area guides are inset from their owner. An owner 320 wide with 16
        // margins on each side gives a guide 288 wide at x + 16. Free guides are tied only by user
        // constraints.
        if (guide->kind() != UILayoutGuide::Kind::free) {
            equal(gv.x, ov.x, insets.left);
            equal(gv.y, ov.y, insets.top);
            equalSize(gv.w, ov.w, -insets.left - insets.right);
            equalSize(gv.h, ov.h, -insets.top - insets.bottom);
        }
        return &vars.at(&item);
    }

    const Vars& viewVars(UIView& view)
    {
        if (auto it = vars.find(&view); it != vars.end())
            return it->second;
        const Vars v = make(view, view.layoutName());
        // The root is pinned at the origin. In place mode its size is fixed to its current size;
        // in fit mode the size comes from intrinsic constraints and the targets set in
        // `fittingSize`.
        if (&view == &m_root) {
            fix(v.x, 0);
            fix(v.y, 0);
            if (m_mode == Mode::place) {
                fix(v.w, ViewAccess::model(view).size.width);
                fix(v.h, ViewAccess::model(view).size.height);
            } else {
                addIntrinsic(view, v);
            }
        } else {
            // Recursing to the superview makes the ancestors' variables first, up to the root.
            const Vars sv = viewVars(*view.superview());
            // An autoresizing view is fixed to its current rectangle relative to its superview.
            if (view.translatesAutoresizingMaskIntoConstraints()) {
                const CGRect frame = alignmentRect(view);
                equal(v.x, sv.x, frame.x);
                equal(v.y, sv.y, frame.y);
                fix(v.w, frame.width);
                fix(v.h, frame.height);
            } else {
                ++constrainedViews;
                addIntrinsic(view, v);
            }
        }
        return vars.at(&view);
    }

    void addUser(const NSLayoutConstraint& constraint)
    {
        auto first = constraint.firstItem();
        if (!first)
            return;
        const Vars* fv = varsFor(*first);
        if (!fv)
            return;
        LinearExpression lhs = expression(*first, *fv, constraint.firstAttribute());
        LinearExpression rhs = LinearExpression::value(constraint.constant());
        // The second item counts only when it has an attribute. The right side is multiplier ×
        // second + constant, as in width = 0.5 × superview width + 10. Otherwise the first
        // attribute is compared with the constant alone.
        if (auto second = constraint.secondItem(); second && constraint.secondAttribute() != NSLayoutAttribute::notAnAttribute) {
            const Vars* sv = varsFor(*second);
            if (!sv)
                return;
            rhs = plus(scaled(expression(*second, *sv, constraint.secondAttribute()), constraint.multiplier()), rhs);
        }
        // Priorities are clamped to between 1 and required.
        const float priority = std::clamp(constraint.priority(), 1.0f, LayoutPriority::required);
        user.push_back({solver.addConstraint(std::move(lhs), constraint.relation(), std::move(rhs), priority), &constraint});
    }

    // Every active constraint of the tree, and every constrained view even without one.
    void collect(UIView& view)
    {
        for (const auto& constraint : view.constraints())
            addUser(*constraint);
        // A constrained view gets its variables and intrinsic constraints even when no constraint
        // mentions it.
        if (&view != &m_root && !view.translatesAutoresizingMaskIntoConstraints())
            viewVars(view);
        for (const auto& subview : view.subviews())
            collect(*subview);
    }

    LayoutSolver::Result solve()
    {
        auto result = solver.solve();
        // Only user constraints are matched, so broken internal pins and offsets are never logged.
        for (auto broken : result.brokenRequired)
            for (const auto& [id, constraint] : user)
                if (id == broken)
                    foundation::writeLog(layoutLog(), foundation::OSLogType::error,
                        "Unable to simultaneously satisfy constraints. Will attempt to recover by breaking constraint "
                            + constraint->description());
        return result;
    }

private:
    Vars make(const UILayoutItem& item, const std::string& name)
    {
        Vars v{solver.addVariable(name + ".minX"), solver.addVariable(name + ".minY"), solver.addVariable(name + ".width"),
            solver.addVariable(name + ".height")};
        vars[&item] = v;
        return v;
    }

    void fix(LayoutSolver::VariableId variable, double value)
    {
        solver.addConstraint(LinearExpression::variable(variable), LayoutRelation::equal, LinearExpression::value(value));
    }

    void equal(LayoutSolver::VariableId variable, LayoutSolver::VariableId other, double offset)
    {
        // Sets variable = other + offset.
        solver.addConstraint(LinearExpression::variable(variable), LayoutRelation::equal, LinearExpression{{{other, 1}}, offset});
    }

    void equalSize(LayoutSolver::VariableId variable, LayoutSolver::VariableId other, double offset)
    {
        equal(variable, other, offset);
    }

    void addIntrinsic(UIView& view, const Vars& v)
    {
        // When the previous round found this view's width, the intrinsic size for that width is
        // used, so wrapped text gets its height.
        CGSize size = view.intrinsicContentSize();
        if (m_widths)
            if (auto it = m_widths->find(&view); it != m_widths->end())
                size = view.intrinsicContentSizeForWidth(it->second);
        const std::pair<double, LayoutSolver::VariableId> axes[2] = {{size.width, v.w}, {size.height, v.h}};
        for (int axis = 0; axis < 2; ++axis) {
            const auto [value, variable] = axes[axis];
            // A negative intrinsic value adds no constraint on that axis.
            if (value < 0)
                continue;
            const auto a = axis == 0 ? NSLayoutConstraintAxis::horizontal : NSLayoutConstraintAxis::vertical;
            const float compression = std::clamp(view.contentCompressionResistancePriority(a), 1.0f, LayoutPriority::required);
            const float hugging = std::clamp(view.contentHuggingPriority(a), 1.0f, LayoutPriority::required);
            // An intrinsic width of 80 gives width ≥ 80 at the compression-resistance priority and
            // width ≤ 80 at the hugging priority.
            solver.addConstraint(LinearExpression::variable(variable), LayoutRelation::greaterThanOrEqual, LinearExpression::value(value), compression);
            solver.addConstraint(LinearExpression::variable(variable), LayoutRelation::lessThanOrEqual, LinearExpression::value(value), hugging);
        }
    }

    LinearExpression expression(UILayoutItem& item, const Vars& v, NSLayoutAttribute attribute)
    {
        // Only views have margins; guides use zero margins.
        UIEdgeInsets margins;
        if (auto* view = dynamic_cast<UIView*>(&item))
            margins = view->layoutMargins();
        using A = NSLayoutAttribute;
        using E = LinearExpression;
        switch (attribute) {
        case A::left:
        // Leading is the same as left and trailing the same as right: there is no right-to-left
        // flip.
        case A::leading: return E::variable(v.x);
        case A::right:
        case A::trailing: return E{{{v.x, 1}, {v.w, 1}}, 0};
        case A::top: return E::variable(v.y);
        case A::bottom:
        // Both baselines are placed at the bottom edge.
        case A::firstBaseline:
        case A::lastBaseline: return E{{{v.y, 1}, {v.h, 1}}, 0};
        case A::width: return E::variable(v.w);
        case A::height: return E::variable(v.h);
        // Centre x = x + w/2.
        case A::centerX: return E{{{v.x, 1}, {v.w, 0.5}}, 0};
        case A::centerY: return E{{{v.y, 1}, {v.h, 0.5}}, 0};
        case A::leftMargin:
        case A::leadingMargin: return E{{{v.x, 1}}, margins.left};
        case A::rightMargin:
        // Margin attributes shift the edge inward, so rightMargin = x + w - margins.right.
        case A::trailingMargin: return E{{{v.x, 1}, {v.w, 1}}, -margins.right};
        case A::topMargin: return E{{{v.y, 1}}, margins.top};
        case A::bottomMargin: return E{{{v.y, 1}, {v.h, 1}}, -margins.bottom};
        case A::centerXWithinMargins: return E{{{v.x, 1}, {v.w, 0.5}}, (margins.left - margins.right) / 2};
        case A::centerYWithinMargins: return E{{{v.y, 1}, {v.h, 0.5}}, (margins.top - margins.bottom) / 2};
        case A::notAnAttribute: return E::value(0);
        }
        // Reached only for an attribute value outside the enumeration.
        return E::value(0);
    }

    UIView& m_root;
    Mode m_mode;
    const Widths* m_widths;
};

} // namespace

bool LayoutEngine::isApplying()
{
    return g_applying;
}

void LayoutEngine::layOut(UIView& root)
{
    System system(root, System::Mode::place);
    system.collect(root);
    // Until the tree changes (which marks it dirty again), only these views' frames matter here.
    std::function<void(UIView&)> remember = [&](UIView& view) {
        ViewAccess::setFrameFeedsLayout(view, system.vars.contains(&view));
        for (const auto& subview : view.subviews())
            remember(*subview);
    };
    remember(root);
    // With nothing constrained there is no solve and no frame changes, but the marks above are
    // still set.
    if (system.user.empty() && system.constrainedViews == 0)
        return;
    const auto result = system.solve();
    // An id beyond the solution reads as 0.
    auto value = [&](LayoutSolver::VariableId id) { return id < result.values.size() ? result.values[id] : 0.0; };
    struct Placement {
        UIView* view;
        CGRect rect;
    };
    std::vector<Placement> placements;
    for (const auto& [item, v] : system.vars) {
        auto* mutableItem = const_cast<UILayoutItem*>(item);
        if (auto* view = dynamic_cast<UIView*>(mutableItem)) {
            // The root and autoresizing views are skipped: their frames were inputs, not results.
            if (view == &root || view->translatesAutoresizingMaskIntoConstraints())
                continue;
            const Vars& sv = system.vars.at(view->superview().get());
            // Each rectangle is relative to the superview's solved origin.
            placements.push_back({view, {value(v.x) - value(sv.x), value(v.y) - value(sv.y), value(v.w), value(v.h)}});
        } else {
            auto* guide = static_cast<UILayoutGuide*>(mutableItem);
            auto owner = guide->owningView();
            const Vars& ov = system.vars.at(owner.get());
            // Guide frames are set right away, relative to their owner's solved origin.
            ViewAccess::setGuideFrame(*guide, {value(v.x) - value(ov.x), value(v.y) - value(ov.y), value(v.w), value(v.h)});
        }
    }
    // Every rectangle is computed from one solution before any frame changes, and `isApplying` is
    // true while they are written.
    g_applying = true;
    for (const auto& placement : placements)
        ViewAccess::setLayoutRect(*placement.view, placement.rect);
    g_applying = false;
}

CGSize LayoutEngine::fittingSize(UIView& view, CGSize target, UILayoutPriority horizontal, UILayoutPriority vertical)
{
    // Text that wraps is as tall as the width it gets: solve again with the widths found until
    // they settle.
    System::Widths widths;
    CGSize size;
    // At most four rounds; if the widths never settle, the size from the last round is returned.
    for (int round = 0; round < 4; ++round) {
        System system(view, System::Mode::fit, &widths);
        // The root's variables are made before collecting, so they exist even when no constraint
        // refers to the root.
        const Vars root = system.viewVars(view);
        system.collect(view);
        // The target size is requested at the given priorities, so a low priority lets the
        // content's own size win.
        system.solver.addConstraint(LinearExpression::variable(root.w), LayoutRelation::equal, LinearExpression::value(target.width),
            std::clamp(horizontal, 1.0f, LayoutPriority::required));
        system.solver.addConstraint(LinearExpression::variable(root.h), LayoutRelation::equal, LinearExpression::value(target.height),
            std::clamp(vertical, 1.0f, LayoutPriority::required));
        const auto result = system.solve();
        // Negative solved sizes come out as 0.
        size = {std::max(0.0, result.values.at(root.w)), std::max(0.0, result.values.at(root.h))};
        System::Widths found;
        for (const auto& [item, v] : system.vars)
            if (auto* each = dynamic_cast<const UIView*>(item))
                found[each] = result.values.at(v.w);
        bool settled = true;
        for (const auto& [each, width] : found)
            if (auto it = widths.find(each); it == widths.end() || std::abs(it->second - width) > 0.5)
                settled = false;
        if (settled)
            break;
        // These widths feed `intrinsicContentSizeForWidth` in the next round.
        widths = std::move(found);
    }
    return size;
}

} // namespace uikit::detail
