/*
 * Implements the shared view helpers: emptying views, edge pinning, corner masks, the tint choice,
 * scroll-view edge tests and shrinking a text view's font. Each helper acts only on the views
 * passed in and keeps no state.
 */
#include "Kykit2/interface/ViewExtensions.h"

#include "Kykit2/interface/Styler.h"

namespace kykit {

using namespace uikit;

void removeAllArrangedSubviews(UIStackView& stack)
{
    // The list is held in a local before the loop, as each removal changes the stack's own list.
    const auto arranged = stack.arrangedSubviews();
    for (const auto& view : arranged)
        view->removeFromSuperview();
}

void removeAllSubviews(UIView& view)
{
    // Held in a local for the same reason: each removal shrinks the view's subviews.
    const auto subviews = view.subviews();
    for (const auto& subview : subviews)
        subview->removeFromSuperview();
}

void setContent(UIView& view, const std::shared_ptr<UIView>& content, NSLayoutConstraintAxis axis)
{
    removeAllSubviews(view);
    view.addSubview(content);
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({content->leftAnchor().constraintEqualTo(view.leftAnchor()),
        content->rightAnchor().constraintEqualTo(view.rightAnchor()), content->topAnchor().constraintEqualTo(view.topAnchor()),
        content->bottomAnchor().constraintEqualTo(view.bottomAnchor())});
    // On the vertical axis the width is fixed to the view's and the content sets the height;
    // otherwise the reverse.
    if (axis == NSLayoutConstraintAxis::vertical)
        content->widthAnchor().constraintEqualTo(view.widthAnchor())->setActive(true);
    else
        content->heightAnchor().constraintEqualTo(view.heightAnchor())->setActive(true);
}

void roundCorners(UIView& view, UIRectCorner corners, double radius)
{
    auto mask = std::make_shared<CAShapeLayer>();
    mask->path = UIBezierPath::roundedRect(view.layer().bounds(), corners, {radius, radius});
    view.layer().setMask(mask);
}

void setTouchableBackground(UIView& view)
{
    view.setBackgroundColor(UIColor::black().withAlphaComponent(0.02));
}

UIColor styledTintColor(const UIView& view)
{
    const UIColor house = Styler::tintColor();
    const UIColor own = view.tintColor();
    return own != house ? own : house;
}

std::optional<CGRect> viewFrame(const UIBarButtonItem& item)
{
    auto view = item.customView();
    return view ? std::optional<CGRect>(view->frame()) : std::nullopt;
}

double visibleBottom(const UIScrollView& view)
{
    // The bottom edge of what is visible, in content coordinates. For example, height 600, offset
    // 200 and bottom inset 50 give 750.
    return view.bounds().height + view.contentOffset().y - view.contentInset().bottom;
}

double visibleRight(const UIScrollView& view)
{
    return view.bounds().width + view.contentOffset().x - view.contentInset().right;
}

bool isBeyondTop(const UIScrollView& view)
{
    // A negative offset means the content is pulled down past its top.
    return view.contentOffset().y < 0;
}

bool isBeyondBottom(const UIScrollView& view)
{
    // True when the visible bottom runs past the content's end; for example, content height 700
    // with a visible bottom of 750.
    return view.contentSize().height < visibleBottom(view);
}

bool isBeyondLeft(const UIScrollView& view)
{
    return view.contentOffset().x < 0;
}

bool isBeyondRight(const UIScrollView& view)
{
    return view.contentSize().width < visibleRight(view);
}

void hideEmptyRowSeparators(UITableView& table)
{
    // An empty footer view ends the table after its last row, so no separators are drawn below it.
    table.setTableFooterView(UIView::make(CGRect{}));
}

void shrinkFontToFit(UITextView& view, double minimumScale)
{
    const bool selectable = view.isSelectable();
    view.setSelectable(true);
    double size = view.font().pointSize;
    const double minimum = size * minimumScale;
    const CGRect frame = view.frame();
    // Measured at the frame's width less 16 with a height of 1e7, so the result is the height the
    // text needs at that width.
    auto measure = [&] { return view.sizeThatFits({frame.width - 16, 1e7}).height; };
    double needed = measure();
    while (frame.height < needed) {
        // For example, size 17 with scale 0.8 gives a minimum of 13.6. Sizes 16.5 down to 14 are
        // tried, and 13.5 stops the loop without being set.
        size -= 0.5;
        if (size < minimum)
            break;
        view.setFont(view.font().withSize(size));
        needed = measure();
    }
    // Puts back the selectable state saved before measuring.
    view.setSelectable(selectable);
}

} // namespace kykit
