#pragma once
// Small helpers over the platform's views that the house screens share: label and stack-view
// factories, emptying views, pinning a content view, showing and hiding, rounding chosen corners,
// the nearly transparent background that still takes touches, the house tint, scroll-view edges,
// a table without separators under its rows, and shrinking a text view's font until its text
// fits. Main thread only.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIBarButtonItem.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIScrollView.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UITableView.h"
#include "platform/uikit/interface/UITextView.h"

namespace kykit {

// Text, font, colour, background, alignment and lines set in that order; then the font shrinks
// to fit the width and follows the content size.
template <class Label = uikit::UILabel>
std::shared_ptr<Label> makeLabel(std::optional<std::string> text, uikit::UIFont font, uikit::NSTextAlignment alignment,
    int numberOfLines, uikit::UIColor textColor, uikit::UIColor backgroundColor)
{
    auto label = Label::make();
    label->setText(text.value_or(""));
    label->setFont(font);
    label->setTextColor(textColor);
    label->setBackgroundColor(backgroundColor);
    label->setTextAlignment(alignment);
    label->setNumberOfLines(numberOfLines);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setAdjustsFontForContentSizeCategory(true);
    return label;
}

// The arranged views, then axis, alignment, distribution and spacing in that order.
template <class Stack = uikit::UIStackView>
std::shared_ptr<Stack> makeStackView(std::vector<std::shared_ptr<uikit::UIView>> arranged, uikit::NSLayoutConstraintAxis axis,
    uikit::UIStackView::Alignment alignment, uikit::UIStackView::Distribution distribution, double spacing)
{
    auto stack = Stack::make(std::move(arranged));
    stack->setAxis(axis);
    stack->setAlignment(alignment);
    stack->setDistribution(distribution);
    stack->setSpacing(spacing);
    return stack;
}

void removeAllArrangedSubviews(uikit::UIStackView& stack);
void removeAllSubviews(uikit::UIView& view);

// Empties the view, adds the content with its four edges on the view's, and ties the content's
// width (vertical axis) or height (otherwise) to the view's.
void setContent(uikit::UIView& view, const std::shared_ptr<uikit::UIView>& content, uikit::NSLayoutConstraintAxis axis);
template <class View = uikit::UIView>
std::shared_ptr<View> makeView(const std::shared_ptr<uikit::UIView>& content, uikit::NSLayoutConstraintAxis axis)
{
    auto view = View::make();
    setContent(*view, content, axis);
    return view;
}

inline bool isVisible(const uikit::UIView& view) { return !view.isHidden(); }
inline void setVisible(uikit::UIView& view, bool visible) { view.setHidden(!visible); }
inline void show(uikit::UIView& view) { view.setHidden(false); }
inline void hide(uikit::UIView& view) { view.setHidden(true); }

// A mask over the layer's bounds as they are now, rounding only the given corners.
void roundCorners(uikit::UIView& view, uikit::UIRectCorner corners, double radius);
// Black at alpha 0.02: looks clear, takes touches everywhere.
void setTouchableBackground(uikit::UIView& view);
// The view's tint unless it is the house tint's default, else the house tint.
uikit::UIColor styledTintColor(const uikit::UIView& view);

// The frame of what an object shows as its view (a bar button item's own view); none without one.
std::optional<uikit::CGRect> viewFrame(const uikit::UIBarButtonItem& item);
template <class T>
    requires requires(const T& object) { { object.view() } -> std::convertible_to<std::shared_ptr<uikit::UIView>>; }
std::optional<uikit::CGRect> viewFrame(const T& object)
{
    std::shared_ptr<uikit::UIView> view = object.view();
    return view ? std::optional<uikit::CGRect>(view->frame()) : std::nullopt;
}

double visibleBottom(const uikit::UIScrollView& view);
double visibleRight(const uikit::UIScrollView& view);
bool isBeyondTop(const uikit::UIScrollView& view);
bool isBeyondBottom(const uikit::UIScrollView& view);
bool isBeyondLeft(const uikit::UIScrollView& view);
bool isBeyondRight(const uikit::UIScrollView& view);

void hideEmptyRowSeparators(uikit::UITableView& table);

// Lowers the font in half points while the text is taller than the view (measured at the view's
// width less 16), never below minimumScale × its size.
void shrinkFontToFit(uikit::UITextView& view, double minimumScale);

} // namespace kykit
