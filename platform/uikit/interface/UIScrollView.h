#pragma once
// A view whose content is larger than itself: the content offset is the origin of its bounds,
// so its subviews move as it scrolls. Dragging a finger (the mouse) and the wheel scroll it,
// within the content size and the adjusted insets (the content insets plus, unless told never
// to, the safe area). Main thread only.

#include <functional>
#include <memory>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
};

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
    UIEdgeInsets adjustedContentInset() const;
    UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return m_insetBehavior; }
    void setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior behavior);
    UIEdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(UIEdgeInsets insets) { m_indicatorInsets = insets; }
    bool automaticallyAdjustsScrollIndicatorInsets() const { return m_adjustsIndicators; }
    void setAutomaticallyAdjustsScrollIndicatorInsets(bool adjusts) { m_adjustsIndicators = adjusts; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool alwaysBounceVertical() const { return m_bounceVertical; }
    void setAlwaysBounceVertical(bool bounces) { m_bounceVertical = bounces; }
    bool isDragging() const { return m_dragging; }

    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<UIScrollViewDelegate> delegate() const { return m_delegate.lock(); }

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
    UIScrollView(Private, detail::ViewWidget* widget, CGRect frame);
    // The offset changed (after the subviews moved).
    virtual void didScroll();

private:
    CGSize m_contentSize;
    UIEdgeInsets m_contentInset;
    UIEdgeInsets m_indicatorInsets;
    UIScrollViewContentInsetAdjustmentBehavior m_insetBehavior = UIScrollViewContentInsetAdjustmentBehavior::automatic;
    bool m_adjustsIndicators = true;
    bool m_scrollEnabled = true;
    bool m_bounceVertical = false;
    bool m_dragging = false;
    CGPoint m_dragStart;
    std::weak_ptr<UIScrollViewDelegate> m_delegate;
};

using UIScrollViewPtr = std::shared_ptr<UIScrollView>;

} // namespace uikit
