// The layout side of UIView, NSLayoutConstraint and the anchors: activation, dirtiness and the
// layout pass.

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/NSLayoutAnchor.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UILayoutGuide.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/detail/LayoutEngine.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

// Cap on the rounds in one layoutPass. A round solves the constraints if they are dirty and runs
// layoutSubviews on flagged views; the pass stops early at the first round that does no work.
constexpr int kMaximumLayoutRounds = 8;

const foundation::OSLog& layoutLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("uikit", "Layout");
    return *log;
}

// Attribute names for descriptions and fatal messages; "?" is reached only by values outside the
// listed enumerators.
const char* attributeName(NSLayoutAttribute attribute)
{
    using A = NSLayoutAttribute;
    switch (attribute) {
    case A::left: return "left";
    case A::right: return "right";
    case A::top: return "top";
    case A::bottom: return "bottom";
    case A::leading: return "leading";
    case A::trailing: return "trailing";
    case A::width: return "width";
    case A::height: return "height";
    case A::centerX: return "centerX";
    case A::centerY: return "centerY";
    case A::firstBaseline: return "firstBaseline";
    case A::lastBaseline: return "lastBaseline";
    case A::leftMargin: return "leftMargin";
    case A::rightMargin: return "rightMargin";
    case A::topMargin: return "topMargin";
    case A::bottomMargin: return "bottomMargin";
    case A::leadingMargin: return "leadingMargin";
    case A::trailingMargin: return "trailingMargin";
    case A::centerXWithinMargins: return "centerXWithinMargins";
    case A::centerYWithinMargins: return "centerYWithinMargins";
    case A::notAnAttribute: return "notAnAttribute";
    }
    return "?";
}

std::string number(double value)
{
    char text[32];
    // %g drops trailing zeros and uses at most six significant digits: 0.5 gives "0.5", 100 gives
    // "100", 1234567 gives "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// NSLayoutConstraint

NSLayoutConstraint::NSLayoutConstraint(Private, const std::shared_ptr<UILayoutItem>& first, NSLayoutAttribute firstAttribute,
    NSLayoutRelation relation, const std::shared_ptr<UILayoutItem>& second, NSLayoutAttribute secondAttribute, double multiplier,
    double constant)
    : m_first(first)
    , m_second(second)
    , m_firstAttribute(firstAttribute)
    , m_secondAttribute(second ? secondAttribute : NSLayoutAttribute::notAnAttribute)
    , m_relation(relation)
    , m_multiplier(multiplier)
    , m_constant(constant)
{
}

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::make(const std::shared_ptr<UILayoutItem>& firstItem,
    NSLayoutAttribute firstAttribute, NSLayoutRelation relation, const std::shared_ptr<UILayoutItem>& secondItem,
    NSLayoutAttribute secondAttribute, double multiplier, double constant)
{
    // Every constraint made here is owned by a shared_ptr, which setActive's shared_from_this
    // needs.
    return std::make_shared<NSLayoutConstraint>(Private{}, firstItem, firstAttribute, relation, secondItem, secondAttribute,
        multiplier, constant);
}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints)
{
    // Null entries are skipped, and setActive ignores constraints already in the requested state.
    for (const auto& constraint : constraints)
        if (constraint)
            constraint->setActive(true);
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints)
        if (constraint)
            constraint->setActive(false);
}

void NSLayoutConstraint::setActive(bool active)
{
    // Activation and deactivation do nothing when the state already matches.
    if (active == isActive())
        return;
    if (!active) {
        auto holder = m_holder.lock();
        std::erase(holder->m_constraints, shared_from_this());
        m_holder.reset();
        holder->markLayoutDirty();
        return;
    }
    auto first = firstItem();
    auto second = secondItem();
    auto firstView = first ? first->owningView() : nullptr;
    auto secondView = second ? second->owningView() : nullptr;
    if (!firstView || (second && !secondView))
        foundation::fatalError("Unable to activate constraint " + description() + ": an item is gone or belongs to no view");
    // A one-item constraint, such as width == 100, is held by that item's own view.
    std::shared_ptr<UIView> holder = firstView;
    if (secondView) {
        holder = nullptr;
        // Walks up from the second view, starting with itself, and takes the first view that
        // isDescendant reports the first view as under. With views A > B > C, first view C and
        // second view B, the holder is B.
        for (auto candidate = secondView; candidate && !holder; candidate = candidate->superview())
            if (firstView->isDescendant(*candidate))
                holder = candidate;
        if (!holder)
            foundation::fatalError("Unable to activate constraint with anchors " + first->layoutName() + "."
                + attributeName(m_firstAttribute) + " and " + second->layoutName() + "." + attributeName(m_secondAttribute)
                + " because they have no common ancestor. Does the constraint or its anchors reference items in different view "
                  "hierarchies? That's illegal.");
    }
    // The holder keeps the constraint strongly and the constraint keeps the holder weakly.
    holder->m_constraints.push_back(shared_from_this());
    m_holder = holder;
    holder->markLayoutDirty();
}

void NSLayoutConstraint::setConstant(double constant)
{
    // An unchanged value is a no-op; otherwise only an active constraint dirties its holder's
    // tree.
    if (m_constant == constant)
        return;
    m_constant = constant;
    changed();
}

void NSLayoutConstraint::setPriority(UILayoutPriority priority)
{
    // Clamped to the range from 1 to required: 0 becomes 1, and anything above required becomes
    // required.
    priority = std::clamp(priority, 1.0f, LayoutPriority::required);
    if (m_priority == priority)
        return;
    m_priority = priority;
    changed();
}

void NSLayoutConstraint::changed()
{
    // An inactive constraint has no holder, so the change waits until activation dirties the tree.
    if (auto holder = m_holder.lock())
        holder->markLayoutDirty();
}

std::string NSLayoutConstraint::description() const
{
    auto name = [](const std::shared_ptr<UILayoutItem>& item) { return item ? item->layoutName() : std::string("(gone)"); };
    // With items A and B, width, equal, multiplier 0.5, constant -8 and priority 750, the text is
    // "A.width == B.width*0.5 - 8 @750". With no second item it is only the constant, as in
    // "A.height == 44".
    const char* relation = m_relation == NSLayoutRelation::equal ? " == " : m_relation == NSLayoutRelation::lessThanOrEqual ? " <= " : " >= ";
    std::string text = name(firstItem()) + "." + attributeName(m_firstAttribute) + relation;
    if (m_secondAttribute != NSLayoutAttribute::notAnAttribute) {
        text += name(secondItem()) + "." + attributeName(m_secondAttribute);
        if (m_multiplier != 1)
            text += "*" + number(m_multiplier);
        if (m_constant != 0)
            text += (m_constant > 0 ? " + " : " - ") + number(std::abs(m_constant));
    } else {
        text += number(m_constant);
    }
    if (m_priority < LayoutPriority::required)
        text += " @" + number(m_priority);
    if (!m_identifier.empty())
        text += " '" + m_identifier + "'";
    return text;
}

// Anchors and guides

NSLayoutConstraintPtr NSLayoutAnchorBase::relate(NSLayoutRelation relation, const NSLayoutAnchorBase* other, double multiplier,
    double constant) const
{
    auto first = m_item.lock();
    auto second = other ? other->m_item.lock() : nullptr;
    // Fatal when this anchor's item, or the other anchor's item, has expired.
    if (!first || (other && !second))
        foundation::fatalError("A layout anchor's item is gone");
    // Without another anchor, the constraint gets no second attribute and a multiplier of 0,
    // leaving only the constant.
    return NSLayoutConstraint::make(first, m_attribute, relation, second,
        other ? other->m_attribute : NSLayoutAttribute::notAnAttribute, other ? multiplier : 0, constant);
}

CGRect UILayoutGuide::layoutFrame() const
{
    // A guide whose owner is gone reports a zero rect.
    auto owner = m_owner.lock();
    if (!owner)
        return {};
    const CGRect b = owner->bounds();
    switch (m_kind) {
    // Margin and safe-area guides are recomputed from the owner's bounds on each call; only a free
    // guide returns its stored frame.
    case Kind::layoutMargins: return insetRect(b, owner->layoutMargins());
    case Kind::safeArea: return insetRect(b, owner->safeAreaInsets());
    case Kind::free: return m_frame;
    }
    return m_frame;
}

std::string UILayoutGuide::layoutName() const
{
    switch (m_kind) {
    case Kind::layoutMargins: return "UILayoutGuide(margins)";
    case Kind::safeArea: return "UILayoutGuide(safe area)";
    case Kind::free: return m_identifier.empty() ? "UILayoutGuide" : "UILayoutGuide(" + m_identifier + ")";
    }
    return "UILayoutGuide";
}

// UIView

UIView& UIView::root()
{
    // Follows raw superview pointers up to the top of the tree.
    UIView* view = this;
    while (view->m_superview)
        view = view->m_superview;
    return *view;
}

void UIView::setNeedsLayout()
{
    // Flags only this view, then asks for one pass on its root.
    m_needsLayout = true;
    scheduleLayoutPass();
}

void UIView::markLayoutDirty()
{
    // Constraint dirtiness is kept only on the root, because the layout pass solves the whole tree
    // from there.
    root().m_constraintsDirty = true;
    scheduleLayoutPass();
}

void UIView::scheduleLayoutPass()
{
    UIView& top = root();
    // At most one pass is queued per root at a time.
    if (top.m_layoutPosted)
        return;
    top.m_layoutPosted = true;
    // A view still being made has no shared owner yet: its pass waits for a later request.
    auto weak = top.weak_from_this();
    if (weak.expired()) {
        top.m_layoutPosted = false;
        return;
    }
    // The block holds the root weakly, so a queued pass neither keeps the tree alive nor runs
    // after it is gone. The flag is cleared before the pass so a change made during it can queue
    // another.
    foundation::DispatchQueue::main()->async([weak] {
        if (auto view = weak.lock()) {
            view->m_layoutPosted = false;
            view->layoutPass();
        }
    });
}

void UIView::layoutIfNeeded()
{
    // Runs at once on the root. A pass already queued still runs later and finds nothing left to
    // do.
    root().layoutPass();
}

bool UIView::anyNeedsLayout(const UIView& view)
{
    if (view.m_needsLayout)
        return true;
    for (const auto& subview : view.m_subviews)
        if (anyNeedsLayout(*subview))
            return true;
    return false;
}

void UIView::clearNeedsLayout(UIView& view)
{
    view.m_needsLayout = false;
    for (const auto& subview : view.m_subviews)
        clearNeedsLayout(*subview);
}

void UIView::layoutPass()
{
    // Stops re-entry, for example a layoutSubviews that calls layoutIfNeeded.
    if (m_inLayoutPass)
        return;
    m_inLayoutPass = true;
    // Keeps the root alive in case a layoutSubviews drops its last other owner during the pass.
    auto self = shared_from_this();
    std::function<bool(UIView&)> runLayoutSubviews = [&](UIView& view) {
        bool ran = false;
        if (view.m_needsLayout) {
            view.m_needsLayout = false;
            view.layoutSubviews();
            ran = true;
        }
        // Walks a copy, because layoutSubviews may add or remove subviews; a subview moved
        // elsewhere during the walk is skipped below.
        auto subviews = view.m_subviews;
        for (auto& subview : subviews)
            if (subview->m_superview == &view)
                ran = runLayoutSubviews(*subview) || ran;
        return ran;
    };
    bool settled = false;
    // For example, round 1 solves the constraints and runs a layoutSubviews that changes a
    // constant. That dirties the tree again, so round 2 solves once more; the first round with no
    // work ends the loop.
    for (int round = 0; round < kMaximumLayoutRounds && !settled; ++round) {
        bool worked = false;
        if (m_constraintsDirty) {
            m_constraintsDirty = false;
            detail::LayoutEngine::layOut(*this);
            worked = true;
        }
        worked = runLayoutSubviews(*this) || worked;
        settled = !worked;
    }
    // After eight rounds that all did work, the error is logged only if something is still dirty.
    if (!settled && (m_constraintsDirty || anyNeedsLayout(*this))) {
        // Views that keep changing each other's size would otherwise lay out on every turn of
        // the main loop for ever: stop here and say so.
        foundation::writeLog(layoutLog(), foundation::OSLogType::error,
            "The layout of " + layoutName() + " did not settle after " + std::to_string(kMaximumLayoutRounds) + " rounds");
        m_constraintsDirty = false;
        clearNeedsLayout(*this);
    }
    m_inLayoutPass = false;
}

CGSize UIView::sizeThatFits(CGSize) const
{
    const CGSize intrinsic = intrinsicContentSize();
    const CGSize current = m_model.size;
    // A negative intrinsic dimension keeps the current one, and the argument is ignored: intrinsic
    // (-1, 20) with size (100, 50) gives (100, 20).
    return {intrinsic.width >= 0 ? intrinsic.width : current.width, intrinsic.height >= 0 ? intrinsic.height : current.height};
}

void UIView::sizeToFit()
{
    const CGSize size = sizeThatFits(m_model.size);
    const CGRect f = frame();
    // The origin stays; only the size changes.
    setFrame({f.x, f.y, size.width, size.height});
}

void UIView::invalidateIntrinsicContentSize()
{
    // The intrinsic size feeds the constraint solve, so the whole tree is marked for solving
    // again.
    markLayoutDirty();
}

UILayoutPriority UIView::contentHuggingPriority(NSLayoutConstraintAxis axis) const
{
    // Index 0 holds the horizontal axis and index 1 the vertical, as in the compression array.
    return m_hugging[axis == NSLayoutConstraintAxis::horizontal ? 0 : 1];
}

void UIView::setContentHuggingPriority(UILayoutPriority priority, NSLayoutConstraintAxis axis)
{
    m_hugging[axis == NSLayoutConstraintAxis::horizontal ? 0 : 1] = priority;
    markLayoutDirty();
}

UILayoutPriority UIView::contentCompressionResistancePriority(NSLayoutConstraintAxis axis) const
{
    return m_compression[axis == NSLayoutConstraintAxis::horizontal ? 0 : 1];
}

void UIView::setContentCompressionResistancePriority(UILayoutPriority priority, NSLayoutConstraintAxis axis)
{
    m_compression[axis == NSLayoutConstraintAxis::horizontal ? 0 : 1] = priority;
    markLayoutDirty();
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool translates)
{
    // Changes dirty the tree; setting the same value again does not.
    if (m_translatesMask == translates)
        return;
    m_translatesMask = translates;
    markLayoutDirty();
}

void UIView::addConstraint(const NSLayoutConstraintPtr& constraint)
{
    // Null and already-active constraints are ignored.
    if (!constraint || constraint->isActive())
        return;
    m_constraints.push_back(constraint);
    // The holder is this view as given, with no common-ancestor search as in setActive.
    constraint->m_holder = weak_from_this();
    markLayoutDirty();
}

CGSize UIView::systemLayoutSizeFitting(CGSize target, UILayoutPriority horizontal, UILayoutPriority vertical)
{
    // Passes the target and the two priorities straight to the layout engine.
    return detail::LayoutEngine::fittingSize(*this, target, horizontal, vertical);
}

} // namespace uikit
