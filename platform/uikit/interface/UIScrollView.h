#pragma once
// A view whose content is larger than itself: the content offset is the origin of its bounds,
// so its subviews move as it scrolls. Dragging a finger (the mouse) and the wheel scroll it,
// within the content size and the adjusted insets (the content insets plus, unless told never
// to, the safe area). Main thread only.

#include <functional>
#include <memory>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

enum class UIScrollViewContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };

class UIScrollView : public UIView {
public:
    static std::shared_ptr<UIScrollView> make(CGRect frame = {});

    CGSize contentSize() const { return m_contentSize; }
    void setContentSize(CGSize size);
    virtual CGPoint contentOffset() const { return bounds().origin(); }
    virtual void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, Animated animated);
    UIEdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(UIEdgeInsets insets);
    void setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior behavior);
    void setAutomaticallyAdjustsScrollIndicatorInsets(bool adjusts) { m_adjustsIndicators = adjusts; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setAlwaysBounceVertical(bool bounces) { m_bounceVertical = bounces; }
    bool isDragging() const { return m_dragging; }

    // Moves the content by the amount, kept within the scrollable range.
    void scrollBy(double dx, double dy);
    // Scrolls as little as it takes to show the rectangle (content coordinates): its top at the
    // view's top when it lies above, its bottom at the view's bottom when it lies below (its top
    // when it is taller than the view), and likewise across; never past the content's ends.
    void scrollRectToVisible(CGRect rect, Animated animated);

    // The offsets the content can take.
    virtual CGPoint minimumContentOffset() const;
    virtual CGPoint maximumContentOffset() const;

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

    UIScrollView(Private, CGRect frame);

protected:
    UIScrollView(Private, ViewWidget* widget, CGRect frame);

private:
    UIEdgeInsets adjustedContentInset() const;
    CGSize m_contentSize;
    UIEdgeInsets m_contentInset;
    UIEdgeInsets m_indicatorInsets;
    UIScrollViewContentInsetAdjustmentBehavior m_insetBehavior = UIScrollViewContentInsetAdjustmentBehavior::automatic;
    bool m_adjustsIndicators = true;
    bool m_scrollEnabled = true;
    bool m_bounceVertical = false;
    bool m_dragging = false;
    CGPoint m_dragStart;
};

using UIScrollViewPtr = std::shared_ptr<UIScrollView>;

} // namespace uikit
