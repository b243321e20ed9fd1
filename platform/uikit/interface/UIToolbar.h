#pragma once
// A bar of items in a row, 44 points high: buttons made from bar button items (titles, images,
// system items), views of their own, and spaces: a fixed space is its width, flexible spaces
// share what room is left. The ends keep 16 points; two buttons side by side keep 8 between
// them (a space item sets its own). A tap on a button sends its item's action; a disabled item
// shows greyed (faded in its own tint, when it has one) and sends nothing. The bar reads its
// items' enabled state and tint when they are set and at each layout pass. Main thread only; the
// bar holds its items and their views.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UIBarButtonItem.h"
#include "platform/uikit/interface/UIButton.h"

namespace uikit {

class UIToolbar : public UIView {
public:
    static constexpr double kDefaultHeight = 44;
    static constexpr double kEndMargin = 16;
    static constexpr double kItemSpacing = 8;

    static std::shared_ptr<UIToolbar> make(CGRect frame = {});
    UIToolbar(Private, CGRect frame);

    const std::vector<UIBarButtonItemPtr>& items() const { return m_items; }
    void setItems(std::vector<UIBarButtonItemPtr> items, Animated animated = Animated::no);
    // The view that shows the item in the bar (its button or its own view); none for a space or
    // an item that is not in the bar.
    std::shared_ptr<UIView> viewForItem(const UIBarButtonItemPtr& item) const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kDefaultHeight}; }
    void layoutSubviews() override;

protected:
    void drawContents(CGContext& context) override;

private:
    std::shared_ptr<UIButton> buttonFor(const UIBarButtonItemPtr& item) const;
    static void applyItem(UIButton& button, const UIBarButtonItem& item);

    std::vector<UIBarButtonItemPtr> m_items;
    // One per item, none for spaces.
    std::vector<std::shared_ptr<UIView>> m_views;
};

using UIToolbarPtr = std::shared_ptr<UIToolbar>;

} // namespace uikit
