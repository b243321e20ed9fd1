/*
 * Turns the arranged views and the axis, alignment, distribution and spacing settings into
 * required and weak constraints, rebuilt in full whenever a setting changes or an arranged view is
 * added, removed, shown or hidden. Layout guides stand in for the gaps of the equal-spacing
 * distributions. Everything generated is kept in m_generated and m_gaps so the next rebuild can
 * take it all down first.
 */
#include "platform/uikit/interface/UIStackView.h"

#include <algorithm>

namespace uikit {

namespace {

// Below every priority a caller would use: the stack hugs its content only where nothing else says.
constexpr UILayoutPriority kCanvasFit = 49;

} // namespace

std::shared_ptr<UIStackView> UIStackView::make(std::vector<std::shared_ptr<UIView>> arrangedSubviews)
{
    auto stack = std::make_shared<UIStackView>(Private{});
    for (auto& view : arrangedSubviews)
        stack->addArrangedSubview(view);
    return stack;
}

UIStackView::UIStackView(Private) : UIView(Private{}, CGRect{}) {}

void UIStackView::addArrangedSubview(const std::shared_ptr<UIView>& view)
{
    insertArrangedSubview(view, m_arranged.size());
}

void UIStackView::insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index)
{
    // Null and the stack itself are ignored; a view already arranged is taken out first, so adding
    // it again moves it, and the index is clamped, e.g. 5 in a list of 2 appends.
    if (!view || view.get() == this)
        return;
    std::erase(m_arranged, view);
    index = std::min(index, m_arranged.size());
    m_arranged.insert(m_arranged.begin() + static_cast<std::ptrdiff_t>(index), view);
    // Its frame must not turn into constraints that would fight the generated ones.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view->superview().get() != this) {
        // While set, willRemoveSubview skips its own rebuild; the single rebuild below covers the
        // change.
        m_rebuilding = true;
        addSubview(view);
        m_rebuilding = false;
    }
    rebuild();
}

void UIStackView::willRemoveSubview(UIView& view)
{
    // A view that leaves the stack leaves the arrangement too.
    if (std::erase_if(m_arranged, [&](auto& v) { return v.get() == &view; }) > 0 && !m_rebuilding)
        rebuild();
}

void UIStackView::subviewVisibilityChanged(UIView& view)
{
    // Only arranged views matter; hiding any other subview changes nothing.
    if (std::any_of(m_arranged.begin(), m_arranged.end(), [&](auto& v) { return v.get() == &view; }))
        rebuild();
}

void UIStackView::setAxis(NSLayoutConstraintAxis axis)
{
    m_axis = axis;
    rebuild();
}

void UIStackView::setAlignment(Alignment alignment)
{
    m_alignment = alignment;
    rebuild();
}

void UIStackView::setDistribution(Distribution distribution)
{
    m_distribution = distribution;
    rebuild();
}

void UIStackView::setSpacing(double spacing)
{
    m_spacing = spacing;
    rebuild();
}

void UIStackView::rebuild()
{
    // Everything from the last rebuild goes first, so constraints from earlier settings never
    // linger.
    NSLayoutConstraint::deactivate(m_generated);
    m_generated.clear();
    for (auto& gap : m_gaps)
        removeLayoutGuide(gap);
    m_gaps.clear();

    std::vector<std::shared_ptr<UIView>> shown;
    // Hidden views, and arranged views that are no longer subviews, get no constraints and take no
    // room.
    for (auto& view : m_arranged)
        if (!view->isHidden() && view->superview().get() == this)
            shown.push_back(view);

    const bool horizontal = m_axis == NSLayoutConstraintAxis::horizontal;
    UILayoutItem& edges = m_marginsRelative ? static_cast<UILayoutItem&>(*layoutMarginsGuide()) : static_cast<UILayoutItem&>(*this);
    std::vector<NSLayoutConstraintPtr> c;
    auto add = [&](NSLayoutConstraintPtr constraint, UILayoutPriority priority = LayoutPriority::required) {
        constraint->setPriority(priority);
        c.push_back(std::move(constraint));
    };
    auto along = [&](UILayoutItem& a, NSLayoutAttribute aAttr, NSLayoutRelation relation, UILayoutItem& b, NSLayoutAttribute bAttr, double constant) {
        return NSLayoutConstraint::make(a.sharedItem(), aAttr, relation, b.sharedItem(), bAttr, 1, constant);
    };
    const NSLayoutAttribute lead = horizontal ? NSLayoutAttribute::leading : NSLayoutAttribute::top;
    const NSLayoutAttribute trail = horizontal ? NSLayoutAttribute::trailing : NSLayoutAttribute::bottom;
    const NSLayoutAttribute length = horizontal ? NSLayoutAttribute::width : NSLayoutAttribute::height;
    const NSLayoutAttribute crossLead = horizontal ? NSLayoutAttribute::top : NSLayoutAttribute::leading;
    const NSLayoutAttribute crossTrail = horizontal ? NSLayoutAttribute::bottom : NSLayoutAttribute::trailing;
    const NSLayoutAttribute crossCenter = horizontal ? NSLayoutAttribute::centerY : NSLayoutAttribute::centerX;
    const NSLayoutAttribute thickness = horizontal ? NSLayoutAttribute::height : NSLayoutAttribute::width;

    // Along the axis, then across it.
    if (shown.empty()) {
        // An empty stack shrinks to zero in both directions, but at priority 49 any other size
        // constraint wins.
        add(NSLayoutConstraint::make(sharedItem(), length, NSLayoutRelation::equal, nullptr, NSLayoutAttribute::notAnAttribute, 0, 0), kCanvasFit);
        add(NSLayoutConstraint::make(sharedItem(), thickness, NSLayoutRelation::equal, nullptr, NSLayoutAttribute::notAnAttribute, 0, 0), kCanvasFit);
    } else {
        // The first and last shown views are pinned to the edges, so views and gaps together fill
        // the length exactly.
        add(along(*shown.front(), lead, NSLayoutRelation::equal, edges, lead, 0));
        add(along(*shown.back(), trail, NSLayoutRelation::equal, edges, trail, 0));
        // Both equalSpacing and equalCentering take the gap-guide path; the other distributions
        // put neighbours exactly spacing apart.
        const bool spaced = m_distribution == Distribution::equalSpacing || m_distribution == Distribution::equalCentering;
        for (std::size_t i = 1; i < shown.size(); ++i) {
            auto& previous = *shown[i - 1];
            auto& next = *shown[i];
            if (!spaced) {
                add(along(next, lead, NSLayoutRelation::equal, previous, trail, m_spacing));
                continue;
            }
            auto gap = UILayoutGuide::make();
            gap->setIdentifier("stack gap");
            addLayoutGuide(gap);
            m_gaps.push_back(gap);
            // Each gap guide runs from one view's trailing edge to the next one's leading edge, is
            // at least spacing long and matches the first gap; the first gap has nothing to match
            // yet, hence the size check.
            add(along(*gap, lead, NSLayoutRelation::equal, previous, trail, 0));
            add(along(*gap, trail, NSLayoutRelation::equal, next, lead, 0));
            add(NSLayoutConstraint::make(gap->sharedItem(), length, NSLayoutRelation::greaterThanOrEqual, nullptr, NSLayoutAttribute::notAnAttribute, 0, m_spacing));
            if (m_gaps.size() > 1)
                add(along(*gap, length, NSLayoutRelation::equal, *m_gaps.front(), length, 0));
            // Without a size from outside the gaps stay at the spacing.
            add(NSLayoutConstraint::make(gap->sharedItem(), length, NSLayoutRelation::equal, nullptr, NSLayoutAttribute::notAnAttribute, 0, m_spacing), kCanvasFit);
        }
        // Every shown view is made as long as the first, so the stack's length splits evenly among
        // them.
        if (m_distribution == Distribution::fillEqually)
            for (std::size_t i = 1; i < shown.size(); ++i)
                add(along(*shown[i], length, NSLayoutRelation::equal, *shown.front(), length, 0));
        const bool hugs = m_alignment != Alignment::fill;
        for (auto& view : shown) {
            switch (m_alignment) {
            case Alignment::fill:
                add(along(*view, crossLead, NSLayoutRelation::equal, edges, crossLead, 0));
                add(along(*view, crossTrail, NSLayoutRelation::equal, edges, crossTrail, 0));
                break;
            case Alignment::leading:
                add(along(*view, crossLead, NSLayoutRelation::equal, edges, crossLead, 0));
                // The inequality lets a view be thinner than the stack while never overhanging the
                // far edge.
                add(along(*view, crossTrail, NSLayoutRelation::lessThanOrEqual, edges, crossTrail, 0));
                break;
            case Alignment::trailing:
                add(along(*view, crossTrail, NSLayoutRelation::equal, edges, crossTrail, 0));
                add(along(*view, crossLead, NSLayoutRelation::greaterThanOrEqual, edges, crossLead, 0));
                break;
            case Alignment::center:
                add(along(*view, crossCenter, NSLayoutRelation::equal, edges, crossCenter, 0));
                // Centred and kept inside the leading edge, which by symmetry keeps it inside the
                // trailing edge too.
                add(along(*view, crossLead, NSLayoutRelation::greaterThanOrEqual, edges, crossLead, 0));
                break;
            }
        }
        // Non-fill alignments hold views only by inequalities, so a weak zero thickness pulls the
        // stack in until its thickest view stops it; with fill the views already pin both edges.
        if (hugs)
            add(NSLayoutConstraint::make(sharedItem(), thickness, NSLayoutRelation::equal, nullptr, NSLayoutAttribute::notAnAttribute, 0, 0), kCanvasFit);
    }
    for (auto& constraint : c)
        constraint->setIdentifier("stack");
    m_generated = std::move(c);
    // Activated together as one batch, then a layout pass is requested to apply them.
    NSLayoutConstraint::activate(m_generated);
    setNeedsLayout();
}

} // namespace uikit
