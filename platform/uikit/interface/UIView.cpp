/*
 * Implements view geometry, hierarchy, painting and hit testing on top of one private widget per
 * view. Every geometry and look setter copies the model, changes one field and hands the copy to
 * applyGeometry, which gives both ends to the Animator and decides whether layout or a constraint
 * solve is needed. syncWidget and syncVisibility carry shown values onto the widget; a turned or
 * rasterised ancestor paints its subviews itself, so their widgets are hidden and repaints go to
 * that ancestor. Point conversion always passes through the tree's root, one toSuperview or
 * fromSuperview step per level. Adding and removing subviews keep widget parents, stacking order,
 * constraint lists and layout flags in step.
 */
#include "platform/uikit/interface/UIView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/UIGestureRecognizer.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "platform/uikit/interface/detail/Animator.h"
#include "platform/uikit/interface/detail/LayoutEngine.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit {

namespace {

// The box around the bounds turned about the centre: the platform's frame.
CGRect frameOf(CGPoint center, CGSize size, const CGAffineTransform& transform)
{
    // Plain case: centre (50,30) and size 40x20 give the frame (30,20,40,20).
    if (transform.isIdentity())
        return {center.x - size.width / 2, center.y - size.height / 2, size.width, size.height};
    // The bounds are centred on zero before turning, so the transform acts about the view's
    // centre; the box is then moved onto the centre.
    const CGRect box = transform.apply(CGRect{-size.width / 2, -size.height / 2, size.width, size.height});
    return box.offsetBy(center.x, center.y);
}

CGPoint toSuperview(const UIView& view, CGPoint p)
{
    const auto& m = detail::ViewAccess::model(view);
    const CGPoint origin = detail::ViewAccess::boundsOrigin(view);
    // Makes the point relative to the bounds' centre. Example: size 100x40 with bounds origin
    // (0,0) turns (50,20) into (0,0), which lands exactly on the centre.
    const CGPoint local{p.x - origin.x - m.size.width / 2, p.y - origin.y - m.size.height / 2};
    const CGPoint turned = m.transform.apply(local);
    return {turned.x + m.center.x, turned.y + m.center.y};
}

CGPoint fromSuperview(const UIView& view, CGPoint p)
{
    const auto& m = detail::ViewAccess::model(view);
    const CGPoint origin = detail::ViewAccess::boundsOrigin(view);
    // Undoes toSuperview in reverse order: take off the centre, apply the inverse transform, then
    // add back the half size and the bounds origin.
    const CGPoint local = m.transform.inverted().apply(CGPoint{p.x - m.center.x, p.y - m.center.y});
    return {local.x + m.size.width / 2 + origin.x, local.y + m.size.height / 2 + origin.y};
}

// The point in the space of the tree's root.
CGPoint toRoot(const UIView* view, CGPoint p)
{
    // Stops at the view with no superview without applying its geometry, so the result is in the
    // root's bounds space.
    for (auto v = view; v;) {
        auto super = v->superview();
        if (!super)
            break;
        p = toSuperview(*v, p);
        v = super.get();
    }
    return p;
}

CGPoint fromRoot(const UIView* view, CGPoint p)
{
    // Collects every view below the root, from this view upward; the root itself is not in the
    // chain.
    std::vector<const UIView*> chain;
    for (auto v = view; v && v->superview(); v = v->superview().get())
        chain.push_back(v);
    // Replays the chain from the root's child down to this view, the reverse of toRoot's order.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = fromSuperview(**it, p);
    return p;
}

} // namespace

void detail::ViewAccess::setLayoutRect(UIView& view, const CGRect& rect)
{
    auto next = view.m_model;
    // The centre comes from the rect as given, while the size is clamped at zero: (10,0,-4,20)
    // gives centre (8,10) and size 0x20.
    next.center = {rect.x + rect.width / 2, rect.y + rect.height / 2};
    next.size = {std::max(0.0, rect.width), std::max(0.0, rect.height)};
    // Going through applyGeometry means layout frames animate, resize autoresizing subviews and
    // call sizeDidChange exactly as setFrame does.
    view.applyGeometry(next);
}

std::shared_ptr<UIView> UIView::make(CGRect frame)
{
    return std::make_shared<UIView>(Private{}, frame);
}

// The view owns this widget; the destructor deletes it.
UIView::UIView(Private, CGRect frame) : UIView(Private{}, new ViewWidget(this), frame) {}

UIView::UIView(Private, ViewWidget* widget, CGRect frame) : m_widget(widget), m_layer(*this)
{
    foundation::DispatchQueue::main()->assertCurrent();
    m_model.center = {frame.x + frame.width / 2, frame.y + frame.height / 2};
    m_model.size = {std::max(0.0, frame.width), std::max(0.0, frame.height)};
    // The shown values start equal to the model, so nothing animates in from zero.
    m_shown = m_model;
    m_widget->setGeometry(detail::qRect(frame));
}

UIView::~UIView()
{
    // Unregisters this view from the Animator before the widget is destroyed.
    detail::Animator::forget(this);
    // Subviews someone else still keeps must not lose their widgets with ours. Taking a widget out
    // can move the keyboard's focus, and a field that loses it takes its input views away: they
    // find no superview here any more, and the list is not walked while it changes.
    const auto subviews = std::exchange(m_subviews, {});
    for (const auto& subview : subviews)
        subview->m_superview = nullptr;
    for (const auto& subview : subviews)
        subview->m_widget->setParent(nullptr);
    // The widget is unlinked from the view before being deleted, since the view is already being
    // destroyed.
    m_widget->forgetView();
    delete m_widget;
}

CGRect UIView::frame() const
{
    // Built from the model, so it reports the final value even while an animation is still drawing
    // an earlier one.
    return frameOf(m_model.center, m_model.size, m_model.transform);
}

void UIView::setFrame(CGRect frame)
{
    auto next = m_model;
    // The size is clamped but the centre uses the unclamped width: (0,0,-10,10) gives size 0x10
    // and centre (-5,5).
    next.size = {std::max(0.0, frame.width), std::max(0.0, frame.height)};
    next.center = {frame.x + frame.width / 2, frame.y + frame.height / 2};
    applyGeometry(next);
}

CGRect UIView::bounds() const
{
    // The origin lives outside the model and never animates; only the size is shared with the
    // frame.
    return {m_boundsOrigin.x, m_boundsOrigin.y, m_model.size.width, m_model.size.height};
}

void UIView::setBounds(CGRect bounds)
{
    // The superview's bounds origin is subtracted in every subview's widget position, so a new
    // origin re-places all of them before the size is applied.
    if (m_boundsOrigin != bounds.origin()) {
        m_boundsOrigin = bounds.origin();
        for (auto& subview : m_subviews)
            subview->syncWidget();
        requestRepaint();
    }
    auto next = m_model;
    next.size = {std::max(0.0, bounds.width), std::max(0.0, bounds.height)};
    applyGeometry(next);
}

void UIView::setCenter(CGPoint center)
{
    auto next = m_model;
    next.center = center;
    applyGeometry(next);
}

void UIView::setTransform(const CGAffineTransform& transform)
{
    auto next = m_model;
    next.transform = transform;
    applyGeometry(next);
}

void UIView::setBackgroundColor(UIColor color)
{
    auto next = m_model;
    next.background = color;
    applyGeometry(next);
}

void UIView::setAlpha(double alpha)
{
    auto next = m_model;
    // Out-of-range values are clamped: 1.5 becomes 1, -0.2 becomes 0.
    next.alpha = std::clamp(alpha, 0.0, 1.0);
    applyGeometry(next);
}

void UIView::applyGeometry(const Animatable& next)
{
    // The old values are kept so the Animator can run from them to the new ones.
    const Animatable before = m_model;
    m_model = next;
    detail::Animator::change(*this, before, next);
    // Frames the layout engine sets agree with its solution already; others may move constraints.
    // A view the last solve did not read (placed by frames, referenced by no constraint, with no
    // constrained view inside) leaves the solution as it is: no solve of the whole tree for it.
    const bool movesConstraints = !detail::LayoutEngine::isApplying() && m_frameFeedsLayout;
    // A size change always asks this view for layoutSubviews, resizes autoresizing subviews and
    // then calls the sizeDidChange hook.
    if (before.size != next.size) {
        setNeedsLayout();
        if (movesConstraints)
            markLayoutDirty();
        resizeSubviews(before.size, next.size);
        sizeDidChange();
    } else if (before.center != next.center && movesConstraints) {
        markLayoutDirty();
    }
    // paintsItsSubviews depends on whether the transform is identity, so only a switch between
    // turned and plain changes which subview widgets are shown.
    if (before.transform.isIdentity() != next.transform.isIdentity())
        for (auto& subview : m_subviews)
            subview->syncVisibility();
}

void UIView::resizeSubviews(CGSize from, CGSize to)
{
    // Example: the superview grows from 300 to 340 wide, so a flexibleWidth subview 100 wide
    // becomes 140; one 30 wide whose superview shrinks by 50 clamps to 0.
    const double dw = to.width - from.width;
    const double dh = to.height - from.height;
    // Copied: a subview resized here may rearrange its own subviews, never this list.
    const auto subviews = m_subviews;
    for (const auto& subview : subviews) {
        const auto mask = subview->m_autoresizingMask;
        // Subviews placed by constraints, or with no mask, are left for the layout pass.
        if (mask == UIViewAutoresizing::none || !subview->m_translatesMask)
            continue;
        CGRect frame = subview->frame();
        if (has(mask, UIViewAutoresizing::flexibleWidth))
            frame.width = std::max(0.0, frame.width + dw);
        if (has(mask, UIViewAutoresizing::flexibleHeight))
            frame.height = std::max(0.0, frame.height + dh);
        // Only width and height changed, so the subview's origin stays where it was.
        subview->setFrame(frame);
    }
}

void UIView::syncWidget()
{
    UIView* super = m_superview;
    if (!super) {
        // A root's widget is a window of its own (a UIWindow's sizes itself): only its size counts.
        if (!dynamic_cast<UIWindow*>(this))
            m_widget->resize(std::max(0, int(std::lround(m_shown.size.width))), std::max(0, int(std::lround(m_shown.size.height))));
        requestRepaint();
        return;
    }
    const CGPoint origin = super->m_boundsOrigin;
    // The widget sits in its parent's widget, whose origin is the superview's bounds origin.
    // Example: bounds origin (0,100) and a subview at y 150 put the widget at y 50.
    const CGRect box = frameOf(m_shown.center, m_shown.size, m_shown.transform).offsetBy(-origin.x, -origin.y);
    // A turned view's widget covers the box around its turned bounds, converted with outwardRect;
    // a plain one uses qRect.
    m_widget->setGeometry(m_shown.transform.isIdentity() ? detail::qRect(box) : detail::outwardRect(box));
    requestRepaint();
    m_widget->updateMask();
    m_widget->viewGeometryChanged();
}

void UIView::syncVisibility()
{
    // A view without a superview has no window to show in: showing its widget would open one.
    if (!m_superview)
        return;
    bool drawnByAncestor = false;
    // Checks every ancestor, not just the nearest: any one that paints its subviews hides this
    // widget.
    for (UIView* v = m_superview; v; v = v->m_superview)
        drawnByAncestor = drawnByAncestor || v->paintsItsSubviews();
    // Under a turned or rasterised ancestor the ancestor paints this view; its own widget stays
    // out of sight.
    m_widget->setVisible(!m_hidden && !drawnByAncestor);
    // Subviews must recompute too, because their result reads the same ancestor chain.
    for (auto& subview : m_subviews)
        subview->syncVisibility();
}

void UIView::setHidden(bool hidden)
{
    // Setting the same value again changes nothing and sends no callbacks.
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    syncVisibility();
    if (UIView* super = m_superview) {
        super->requestRepaint();
        // The superview is told only after the widget's visibility has changed, so a view that
        // rearranges sees the new state.
        super->subviewVisibilityChanged(*this);
    }
}

void UIView::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    requestRepaint();
    m_widget->updateMask();
}

UIColor UIView::tintColor() const
{
    // The nearest set tint wins. Example: this view unset and its superview red gives red; no
    // ancestor set gives system blue.
    for (const UIView* v = this; v; v = v->m_superview)
        if (v->m_tintColor)
            return *v->m_tintColor;
    return kSystemBlue;
}

void UIView::setTintColor(std::optional<UIColor> color)
{
    m_tintColor = color;
    // Recursion stops at subviews with a tint of their own, because neither they nor their
    // subtrees inherit the changed value.
    std::function<void(UIView&)> tell = [&](UIView& view) {
        view.tintColorDidChange();
        view.requestRepaint();
        for (auto& subview : view.m_subviews)
            if (!subview->m_tintColor)
                tell(*subview);
    };
    tell(*this);
}

void UIView::setContentMode(UIViewContentMode mode)
{
    m_contentMode = mode;
    requestRepaint();
}

void UIView::addSubview(std::shared_ptr<UIView> view)
{
    insertSubview(std::move(view), m_subviews.size());
}

void UIView::insertSubview(std::shared_ptr<UIView> view, std::size_t index)
{
    // A view cannot hold itself or one of its ancestors.
    if (!view || view.get() == this || isDescendant(*view))
        return;
    // The view is already here, so it is only reordered: no reparenting, hooks or layout.
    if (view->m_superview == this) {
        // Only the order changes: nothing to lay out again.
        auto at = std::find(m_subviews.begin(), m_subviews.end(), view);
        const auto current = static_cast<std::size_t>(at - m_subviews.begin());
        m_subviews.erase(at);
        // The index counts positions before the view is taken out. Example: [A,B,C], moving A (at
        // 0) to 3 gives index 2 and [B,C,A]; moving it to 1 gives 0, so the order stays and
        // nothing is raised.
        index = std::min(index > current ? index - 1 : index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
        if (index != current) {
            // Raising each widget in list order makes Qt's stacking match the list, with the last
            // subview on top.
            for (auto& subview : m_subviews)
                subview->m_widget->raise();
            requestRepaint();
        }
        return;
    }
    // The view first leaves its old superview, which drops the constraints tying it there.
    view->removeFromSuperview();
    // The widget is reparented before syncWidget places it relative to its new parent.
    view->m_widget->setParent(m_widget);
    // An index past the end appends.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
    for (auto& subview : m_subviews)
        subview->m_widget->raise();
    // Geometry and visibility are synced only after m_superview is set, because both read it.
    view->syncWidget();
    view->syncVisibility();
    didAddSubview(*view);
    // Subtree notifications come after didAddSubview, and the layout is marked last.
    view->moveToSuperview(this);
    markLayoutDirty();
    setNeedsLayout();
}

void UIView::insertSubviewBelow(std::shared_ptr<UIView> view, const std::shared_ptr<UIView>& sibling)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // A sibling that is not a subview makes this an append on top.
    insertSubview(std::move(view), it == m_subviews.end() ? m_subviews.size() : static_cast<std::size_t>(it - m_subviews.begin()));
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view)
{
    // Only current subviews are moved; this is the reordering path of insertSubview.
    if (view && view->m_superview == this)
        insertSubview(view, m_subviews.size());
}

void UIView::moveToSuperview(UIView*)
{
    didMoveToSuperview();
    // Every view in the moved subtree hears didMoveToWindow; those without their own tint also
    // hear tintColorDidChange, since their new ancestors may tint differently.
    std::function<void(UIView&)> tell = [&](UIView& v) {
        v.didMoveToWindow();
        if (!v.m_tintColor)
            v.tintColorDidChange();
        for (auto& subview : v.m_subviews)
            tell(*subview);
    };
    tell(*this);
}

void UIView::removeFromSuperview()
{
    UIView* superview = m_superview;
    if (!superview)
        return;
    // Erasing this view from the superview's list could drop its last owner, so it is kept alive
    // to the end of the call; the superview too, when it is shared.
    auto self = shared_from_this();
    auto keepSuperview = superview->weak_from_this().lock();
    // The hook runs before anything has changed.
    superview->willRemoveSubview(*this);
    // Relations between this subtree and the views it leaves hold no more.
    auto inSubtree = [&](const std::shared_ptr<UILayoutItem>& item) {
        auto view = item ? item->owningView() : nullptr;
        return view && (view.get() == this || view->isDescendant(*this));
    };
    // Only ancestors' lists are scanned: any constraint held by an ancestor and naming a view of
    // this subtree is dropped, while those held inside the subtree stay.
    for (UIView* ancestor = superview; ancestor; ancestor = ancestor->m_superview) {
        auto& list = ancestor->m_constraints;
        for (auto it = list.begin(); it != list.end();) {
            if (inSubtree((*it)->firstItem()) || inSubtree((*it)->secondItem())) {
                (*it)->m_holder.reset();
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The superview pointer is cleared before moveToSuperview, so didMoveToWindow in the subtree
    // already finds no window.
    m_widget->setParent(nullptr);
    std::erase(superview->m_subviews, self);
    m_superview = nullptr;
    superview->requestRepaint();
    superview->markLayoutDirty();
    superview->setNeedsLayout();
    superview->subviewVisibilityChanged(*this);
    moveToSuperview(nullptr);
}

std::shared_ptr<UIWindow> UIView::window() const
{
    const UIView* v = this;
    // Climbs to the root; only a root that is a UIWindow yields a window.
    while (v->m_superview)
        v = v->m_superview;
    auto* window = dynamic_cast<const UIWindow*>(v);
    return window ? std::const_pointer_cast<UIWindow>(std::static_pointer_cast<const UIWindow>(window->weak_from_this().lock())) : nullptr;
}

bool UIView::isDescendant(const UIView& view) const
{
    // A view counts as its own descendant: a.isDescendant(a) is true.
    for (const UIView* v = this; v; v = v->m_superview)
        if (v == &view)
            return true;
    return false;
}

void UIView::setLayoutMargins(UIEdgeInsets margins)
{
    m_layoutMargins = margins;
    markLayoutDirty();
    setNeedsLayout();
}

UIEdgeInsets UIView::safeAreaInsets() const
{
    auto window = this->window();
    // The window returns its own insets; a view outside any window gets zero.
    if (!window || window.get() == this)
        return window ? window->windowSafeAreaInsets() : UIEdgeInsets{};
    const UIEdgeInsets insets = window->windowSafeAreaInsets();
    // Zero window insets leave nothing to measure, so the conversion is skipped.
    if (insets == UIEdgeInsets{})
        return {};
    // Each inset is how far the view reaches into the window's inset band. Example: window 400x800
    // with insets top 44 and bottom 34, view from y 20 to 780: top 24, bottom 14.
    const CGRect inWindow = convertRect(bounds(), nullptr);
    const CGRect windowBounds = window->bounds();
    return {std::max(0.0, insets.top - inWindow.y), std::max(0.0, insets.left - inWindow.x),
        std::max(0.0, inWindow.maxY() - (windowBounds.height - insets.bottom)),
        std::max(0.0, inWindow.maxX() - (windowBounds.width - insets.right))};
}

std::shared_ptr<UILayoutGuide> UIView::layoutMarginsGuide()
{
    // Made on first use and kept by the view; the guide knows its view only weakly.
    if (!m_marginsGuide) {
        m_marginsGuide = std::make_shared<UILayoutGuide>(UILayoutGuide::Private{}, UILayoutGuide::Kind::layoutMargins);
        m_marginsGuide->m_owner = weak_from_this();
    }
    return m_marginsGuide;
}

std::shared_ptr<UILayoutGuide> UIView::safeAreaLayoutGuide()
{
    if (!m_safeAreaGuide) {
        m_safeAreaGuide = std::make_shared<UILayoutGuide>(UILayoutGuide::Private{}, UILayoutGuide::Kind::safeArea);
        m_safeAreaGuide->m_owner = weak_from_this();
    }
    return m_safeAreaGuide;
}

void UIView::addLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide)
{
    // Only free guides can be added; the margins and safe-area guides belong to the view that made
    // them.
    if (!guide || guide->kind() != UILayoutGuide::Kind::free)
        return;
    // A guide held by another view moves here.
    if (auto owner = guide->owningView())
        owner->removeLayoutGuide(guide);
    guide->m_owner = weak_from_this();
    m_layoutGuides.push_back(guide);
}

void UIView::removeLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide)
{
    // A guide not in the list leaves its owner and the layout untouched.
    if (std::erase(m_layoutGuides, guide) > 0) {
        guide->m_owner.reset();
        markLayoutDirty();
    }
}

void UIView::draw(CGRect) {}

void UIView::drawContents(CGContext&)
{
    // The default paints the whole bounds.
    draw(bounds());
}

void UIView::setNeedsDisplay()
{
    requestRepaint();
}

void UIView::viewChanged()
{
    requestRepaint();
    m_widget->updateMask();
}

bool UIView::paintsItsSubviews() const
{
    // Reads the model transform, so a view counts as turned from the moment the transform is set,
    // even mid-animation.
    return !m_model.transform.isIdentity() || m_layer.shouldRasterize();
}

void UIView::paintsSubviewsChanged()
{
    for (auto& subview : m_subviews)
        subview->syncVisibility();
    requestRepaint();
}

void UIView::requestRepaint()
{
    // The outermost ancestor that paints its subviews paints this view too: its widget repaints
    // (and a rasterised one draws its picture again); this view's own widget is hidden then.
    UIView* painter = this;
    // The loop runs to the root to find the outermost painter. Example: C inside rasterised B
    // inside turned A repaints A's widget.
    for (UIView* v = m_superview; v; v = v->m_superview)
        if (v->paintsItsSubviews())
            painter = v;
    painter->m_widget->contentChanged();
}

std::shared_ptr<const UIImage> UIView::snapshot()
{
    // The layout pass runs first so the picture shows the laid-out state; the image keeps the
    // widget's pixel ratio.
    layoutIfNeeded();
    const QPixmap picture = m_widget->grab();
    return detail::uiImage(picture.toImage(), picture.devicePixelRatio());
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, const UIEvent* event)
{
    // The point is in this view's bounds space; an alpha below 0.01 counts as invisible.
    if (m_hidden || !m_userInteraction || m_model.alpha < 0.01 || !pointInside(point, event))
        return nullptr;
    // The last subview is frontmost, so it wins where subviews overlap; the point enters each
    // subview through its inverse transform.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto subview = *it;
        if (auto hit = subview->hitTest(fromSuperview(*subview, point), event))
            return hit;
    }
    // No subview took the point, so this view is the hit.
    return shared_from_this();
}

bool UIView::pointInside(CGPoint point, const UIEvent*) const
{
    const CGRect b = bounds();
    // The right and bottom edges are excluded: with bounds from 0 to 100, x = 100 misses.
    return point.x >= b.x && point.y >= b.y && point.x < b.maxX() && point.y < b.maxY();
}

CGPoint UIView::convertPoint(CGPoint point, const UIView* to) const
{
    const CGPoint inRoot = toRoot(this, point);
    // Both views are measured against their own roots, so the result relates them only when they
    // share a root.
    return to ? fromRoot(to, inRoot) : inRoot;
}

CGPoint UIView::convertPointFrom(CGPoint point, const UIView* from) const
{
    const CGPoint inRoot = from ? toRoot(from, point) : point;
    return fromRoot(this, inRoot);
}

CGRect UIView::convertRect(const CGRect& rect, const UIView* to) const
{
    // All four corners are converted and boxed: under a 45° turn a 10x10 rect becomes a box about
    // 14.1 wide.
    const CGPoint corners[4] = {{rect.x, rect.y}, {rect.maxX(), rect.y}, {rect.x, rect.maxY()}, {rect.maxX(), rect.maxY()}};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& corner : corners) {
        const CGPoint p = convertPoint(corner, to);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void UIView::touchesBegan(const UITouchSet& touches, const UIEvent* event)
{
    // Each override that does not handle touches passes them up, so the root's superview-less call
    // ends the chain.
    if (auto super = superview())
        super->touchesBegan(touches, event);
}

void UIView::touchesMoved(const UITouchSet& touches, const UIEvent* event)
{
    if (auto super = superview())
        super->touchesMoved(touches, event);
}

void UIView::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    if (auto super = superview())
        super->touchesEnded(touches, event);
}

void UIView::touchesCancelled(const UITouchSet& touches, const UIEvent* event)
{
    if (auto super = superview())
        super->touchesCancelled(touches, event);
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer)
{
    if (!recognizer)
        return;
    // A recognizer already attached to another view is taken from it first.
    if (auto other = recognizer->view())
        other->removeGestureRecognizer(recognizer);
    recognizer->m_view = weak_from_this();
    m_recognizers.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer)
{
    // Only a recognizer attached here is reset and detached.
    if (std::erase(m_recognizers, recognizer) > 0) {
        recognizer->reset();
        recognizer->m_view.reset();
    }
}

bool UIView::endEditing(EndEditing how)
{
    bool allResigned = true;
    std::function<void(UIView&)> visit = [&](UIView& view) {
        if (view.isFirstResponder()) {
            // With ifAllowed a refusal makes the result false; with force the view is made to
            // resign and still counts as resigned.
            const bool resigned = view.resignFirstResponder();
            if (!resigned && how == EndEditing::force)
                view.forceResignFirstResponder();
            allResigned = allResigned && (resigned || how == EndEditing::force);
        }
        // Resigning can change the tree (input views leave the window's bottom): walk a copy.
        const auto subviews = view.m_subviews;
        for (const auto& subview : subviews)
            visit(*subview);
    };
    visit(*this);
    return allResigned;
}

std::string UIView::layoutName() const
{
    // typeid on *this names the dynamic type, so subclasses report their own name.
    return detail::typeName(typeid(*this));
}

} // namespace uikit
