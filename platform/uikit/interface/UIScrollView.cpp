/*
 * Scrolls by moving the bounds origin: setContentOffset rewrites bounds.x and bounds.y, so the
 * subviews shift with the offset. The allowed offsets come from minimumContentOffset and
 * maximumContentOffset, which use the content size and the adjusted insets. scrollBy and
 * scrollRectToVisible clamp into that range, but setContentOffset does not. A touch becomes
 * scrollBy calls once it has moved 10 points.
 */
#include "platform/uikit/interface/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace uikit {

namespace {

constexpr double kDragThreshold = 10;

} // namespace

std::shared_ptr<UIScrollView> UIScrollView::make(CGRect frame)
{
    return std::make_shared<UIScrollView>(Private{}, frame);
}

UIScrollView::UIScrollView(Private, CGRect frame) : UIView(Private{}, frame)
{
    // Clipping hides the content that lies outside the visible bounds.
    setClipsToBounds(true);
}

UIScrollView::UIScrollView(Private, ViewWidget* widget, CGRect frame) : UIView(Private{}, widget, frame)
{
    setClipsToBounds(true);
}

void UIScrollView::setContentSize(CGSize size)
{
    m_contentSize = size;
}

void UIScrollView::setContentOffset(CGPoint offset)
{
    // An unchanged offset returns early, so setBounds is not called.
    if (offset == contentOffset())
        return;
    CGRect b = bounds();
    b.x = offset.x;
    b.y = offset.y;
    setBounds(b);
}

void UIScrollView::setContentOffset(CGPoint offset, Animated)
{
    // Scrolling is not animated here: the content moves at once.
    setContentOffset(offset);
}

void UIScrollView::setContentInset(UIEdgeInsets insets)
{
    m_contentInset = insets;
    setNeedsLayout();
}

void UIScrollView::setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior behavior)
{
    m_insetBehavior = behavior;
    setNeedsLayout();
}

UIEdgeInsets UIScrollView::adjustedContentInset() const
{
    UIEdgeInsets insets = m_contentInset;
    // Every behaviour except never adds the safe area, including scrollableAxes.
    if (m_insetBehavior != UIScrollViewContentInsetAdjustmentBehavior::never) {
        const UIEdgeInsets safe = safeAreaInsets();
        insets.top += safe.top;
        insets.left += safe.left;
        insets.bottom += safe.bottom;
        insets.right += safe.right;
    }
    return insets;
}

CGPoint UIScrollView::minimumContentOffset() const
{
    const UIEdgeInsets insets = adjustedContentInset();
    // A top inset of 20 gives a least y of −20, so the content can be pulled down to show the
    // inset.
    return {-insets.left, -insets.top};
}

CGPoint UIScrollView::maximumContentOffset() const
{
    const UIEdgeInsets insets = adjustedContentInset();
    const CGPoint least = minimumContentOffset();
    const CGRect b = bounds();
    // Content 1000 high with a bottom inset of 34 in a view 600 high gives a greatest y of 434.
    // Content shorter than the view gives greatest equal to least, so it cannot scroll.
    return {std::max(least.x, m_contentSize.width + insets.right - b.width), std::max(least.y, m_contentSize.height + insets.bottom - b.height)};
}

void UIScrollView::scrollBy(double dx, double dy)
{
    const CGPoint least = minimumContentOffset();
    const CGPoint most = maximumContentOffset();
    const CGPoint now = contentOffset();
    setContentOffset({std::clamp(now.x + dx, least.x, most.x), std::clamp(now.y + dy, least.y, most.y)});
}

void UIScrollView::scrollRectToVisible(CGRect rect, Animated animated)
{
    const CGPoint now = contentOffset();
    const CGSize size = bounds().size();
    // The least move along one axis that brings [start, start + length) into [offset, offset + visible).
    auto along = [](double offset, double visible, double start, double length) {
        // With offset 0 and 600 visible, a rect at y 700 that is 100 high moves the offset to 200.
        if (start < offset || length > visible)
            return start;
        if (start + length > offset + visible)
            return start + length - visible;
        return offset;
    };
    const CGPoint least = minimumContentOffset();
    const CGPoint most = maximumContentOffset();
    // The target is clamped into the content's range, and when nothing changes no offset is set.
    const CGPoint target{std::clamp(along(now.x, size.width, rect.x, rect.width), least.x, std::max(least.x, most.x)),
        std::clamp(along(now.y, size.height, rect.y, rect.height), least.y, std::max(least.y, most.y))};
    if (target != now)
        setContentOffset(target, animated);
}

void UIScrollView::touchesBegan(const UITouchSet& touches, const UIEvent*)
{
    if (touches.empty())
        return;
    // The start is kept in window coordinates, so the threshold does not shift as the view
    // scrolls.
    m_dragStart = touches.front()->windowLocation();
    m_dragging = false;
}

void UIScrollView::touchesMoved(const UITouchSet& touches, const UIEvent*)
{
    // With scrolling disabled, moves are ignored even though the start was still recorded.
    if (touches.empty() || !m_scrollEnabled)
        return;
    const auto& touch = touches.front();
    const CGPoint at = touch->windowLocation();
    // Nothing scrolls within 10 points of the start; past that, every later move of this touch
    // scrolls.
    if (!m_dragging && std::hypot(at.x - m_dragStart.x, at.y - m_dragStart.y) < kDragThreshold)
        return;
    m_dragging = true;
    const CGPoint previous = touch->previousLocation(nullptr);
    // Scrolls by the finger's last move reversed, so the content follows it: a finger moving 5
    // down scrolls 5 up.
    scrollBy(previous.x - at.x, previous.y - at.y);
}

void UIScrollView::touchesEnded(const UITouchSet&, const UIEvent*)
{
    m_dragging = false;
}

void UIScrollView::touchesCancelled(const UITouchSet&, const UIEvent*)
{
    m_dragging = false;
}

} // namespace uikit
