/*
 * Builds the keyboard accessory bar. configure() stores the responders weakly and then builds a
 * fresh item list that targets the bar itself: chevron arrows, fixed gaps, an optional title,
 * flexible space and Done. The actions resolve the weak references only when tapped. The free
 * functions attach a bar to a text field or text view, or detach it.
 */
#include "Kykit2/interface/UIResponderToolbar.h"

#include "Kykit2/interface/Chevron.h"
#include "platform/uikit/interface/UITextField.h"
#include "platform/uikit/interface/UITextView.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<UIResponderToolbar> UIResponderToolbar::make(const std::shared_ptr<UIView>& current,
    const std::shared_ptr<UIView>& previous, const std::shared_ptr<UIView>& next, std::optional<bool> showTitle)
{
    // configure() runs after make_shared because it calls shared_from_this(), which needs the
    // object already owned by a shared_ptr.
    auto toolbar = std::make_shared<UIResponderToolbar>(Private{}, CGRect{});
    toolbar->configure(current, previous, next, showTitle);
    return toolbar;
}

std::shared_ptr<UIResponderToolbar> UIResponderToolbar::make(CGRect frame)
{
    auto toolbar = std::make_shared<UIResponderToolbar>(Private{}, frame);
    // With no responders, both arrows are disabled and clear, and the title is empty.
    toolbar->configure(nullptr, nullptr, nullptr, true);
    return toolbar;
}

UIResponderToolbar::UIResponderToolbar(Private, CGRect frame) : UIToolbar(Private{}, frame) {}

UIImagePtr UIResponderToolbar::arrowImage(bool pointsLeft)
{
    // A new image is rendered on each call; the left-pointing one serves the previous button.
    Chevron chevron(kArrowWidth, kArrowHeight, pointsLeft ? TriangleDirection::left : TriangleDirection::right,
        UIColor::black(), 1, true);
    return chevron.renderImage();
}

void UIResponderToolbar::configure(const std::shared_ptr<UIView>& current, const std::shared_ptr<UIView>& previous,
    const std::shared_ptr<UIView>& next, std::optional<bool> showTitle)
{
    // sizeToFit() goes through sizeThatFits() below, so the height becomes m_toolbarHeight.
    sizeToFit();
    m_current = current;
    m_next = next;
    m_previous = previous;
    m_showTitle = showTitle.value_or(true);

    auto self = std::static_pointer_cast<UIResponder>(shared_from_this());
    std::vector<UIBarButtonItemPtr> items;
    m_previousButton = UIBarButtonItem::make(arrowImage(true), UIBarButtonItem::Style::plain, self,
        Selector::make<&UIResponderToolbar::gotoPrevious>("gotoPrevious:"));
    // The enabled state is fixed here; setting a responder later does not change it.
    m_previousButton->setEnabled(previous != nullptr);
    m_nextButton = UIBarButtonItem::make(arrowImage(false), UIBarButtonItem::Style::plain, self,
        Selector::make<&UIResponderToolbar::gotoNext>("gotoNext:"));
    m_nextButton->setEnabled(next != nullptr);
    // The bar shows each item once, so the two gaps are two items.
    auto gap = [] {
        auto space = UIBarButtonItem::make(UIBarButtonItem::SystemItem::fixedSpace, nullptr, {});
        space->setWidth(kArrowSpacing);
        return space;
    };
    items.push_back(m_previousButton);
    items.push_back(gap());
    items.push_back(m_nextButton);
    items.push_back(gap());
    // A clear tint keeps the arrows' widths, so the title and Done do not shift.
    if (!previous && !next) {
        // Invisible, but the title keeps its place.
        m_previousButton->setTintColor(UIColor::clear());
        m_nextButton->setTintColor(UIColor::clear());
    }
    if (showTitle == true) {
        // The title is read once, after m_current is set, so a later placeholder change is not
        // shown. With no target, tapping it does nothing.
        m_titleButton = UIBarButtonItem::make(title().value_or(""), UIBarButtonItem::Style::plain, nullptr, {});
        m_titleButton->setTintColor(UIColor::gray());
        items.push_back(m_titleButton);
    } else {
        m_titleButton = nullptr;
    }
    // Flexible space pushes Done to the trailing edge.
    items.push_back(UIBarButtonItem::make(UIBarButtonItem::SystemItem::flexibleSpace, nullptr, {}));
    m_doneButton = UIBarButtonItem::make(UIBarButtonItem::SystemItem::done, self, Selector::make<&UIResponderToolbar::done>("done:"));
    items.push_back(m_doneButton);
    // All items are replaced, so repeated configure() calls do not accumulate them.
    setItems(std::move(items), Animated::no);
}

std::optional<std::string> UIResponderToolbar::title() const
{
    // A text view, or any other kind of view, gives no title.
    if (auto field = std::dynamic_pointer_cast<UITextField>(current()))
        return field->placeholder();
    return std::nullopt;
}

void UIResponderToolbar::done()
{
    if (auto view = current())
        view->resignFirstResponder();
}

void UIResponderToolbar::gotoPrevious()
{
    if (auto view = previous())
        view->becomeFirstResponder();
}

void UIResponderToolbar::gotoNext()
{
    if (auto view = next_())
        view->becomeFirstResponder();
}

CGSize UIResponderToolbar::sizeThatFits(CGSize size) const
{
    // Keeps the width the plain toolbar would take and forces the height.
    return {UIToolbar::sizeThatFits(size).width, m_toolbarHeight};
}

CGSize UIResponderToolbar::intrinsicContentSize() const
{
    // No intrinsic width, so layout decides it; the height stays fixed.
    return {UIViewNoIntrinsicMetric, m_toolbarHeight};
}

void addResponderToolbar(UITextField& input, const std::shared_ptr<UIView>& previous, const std::shared_ptr<UIView>& next,
    std::optional<bool> showTitle)
{
    // The input must be owned by a shared_ptr for shared_from_this(). It holds the bar strongly,
    // while the bar holds it weakly.
    input.setInputAccessoryView(UIResponderToolbar::make(input.shared_from_this(), previous, next, showTitle));
}

void addResponderToolbar(UITextView& input, const std::shared_ptr<UIView>& previous, const std::shared_ptr<UIView>& next,
    std::optional<bool> showTitle)
{
    input.setInputAccessoryView(UIResponderToolbar::make(input.shared_from_this(), previous, next, showTitle));
}

void removeResponderToolbar(UITextField& input)
{
    // Dropping the accessory view releases the input's hold; the bar is freed if nothing else
    // holds it.
    input.setInputAccessoryView(nullptr);
}

void removeResponderToolbar(UITextView& input)
{
    input.setInputAccessoryView(nullptr);
}

} // namespace kykit
