/*
 * Keeps a list of links on a text view and reapplies the underlines to the current attributed text
 * whenever the add/set/remove methods change it. Taps arrive through one lazily made recogniser.
 * make attaches it once the view is shared, and didMoveToSuperview attaches it if that step was
 * skipped. A tap finds the character under it with the view's own layout manager and runs the
 * completions of the links covering that character.
 */
#include "Kykit2/interface/UnderlinedTextView.h"

#include "platform/uikit/interface/NSLayoutManager.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<UnderlinedTextView> UnderlinedTextView::make(CGRect frame)
{
    auto view = std::make_shared<UnderlinedTextView>(Private{}, frame);
    view->attachTapGesture();
    return view;
}

UnderlinedTextView::UnderlinedTextView(Private, CGRect frame) : UITextView(Private{}, frame)
{
    setUserInteractionEnabled(true);
}

void UnderlinedTextView::attachTapGesture()
{
    auto gesture = singleTapGesture();
    // The recogniser is not added again when it already sits on this view, so make followed by a
    // move into a superview attaches it once.
    if (gesture->view().get() != this)
        addGestureRecognizer(gesture);
}

void UnderlinedTextView::didMoveToSuperview()
{
    UITextView::didMoveToSuperview();
    attachTapGesture();
}

std::shared_ptr<UITapGestureRecognizer> UnderlinedTextView::singleTapGesture()
{
    // Made only once. shared_from_this needs the view already owned by a shared_ptr, which is why
    // the constructor cannot do this.
    if (!m_singleTapGesture) {
        m_singleTapGesture = UITapGestureRecognizer::make();
        m_singleTapGesture->addTarget(shared_from_this(), Selector::make<&UnderlinedTextView::tapOnText>("tapOnText:"));
    }
    return m_singleTapGesture;
}

void UnderlinedTextView::addUnderlinedText(UnderlinedText link)
{
    m_underlinedTexts.push_back(std::move(link));
    applyUnderlines();
}

void UnderlinedTextView::addUnderlinedText(std::string text, std::optional<UIColor> color, std::function<void()> tapCompletion)
{
    addUnderlinedText(UnderlinedText{std::move(text), color, std::move(tapCompletion)});
}

void UnderlinedTextView::addUnderlinedTexts(const std::vector<UnderlinedText>& links)
{
    for (const auto& link : links) {
        m_underlinedTexts.push_back(link);
        // Because applying only adds to the current attributed text, applying after each append
        // ends with the same underlines as a single apply at the end.
        applyUnderlines();
    }
}

void UnderlinedTextView::applyUnderlines()
{
    const NSAttributedString current = attributedText();
    // With empty text there is nothing to find, and the attributed text is left untouched.
    if (current.string().empty())
        return;
    setAttributedText(underlined(current, m_underlinedTexts));
}

void UnderlinedTextView::removeAllUnderlinedTexts()
{
    m_underlinedTexts.clear();
    applyUnderlines();
}

void UnderlinedTextView::setUnderlinedTexts(std::vector<UnderlinedText> links)
{
    m_underlinedTexts = std::move(links);
    applyUnderlines();
}

void UnderlinedTextView::tapOnText(UIGestureRecognizer& recognizer)
{
    const NSAttributedString current = attributedText();
    if (current.string().empty())
        return;
    const CGPoint location = recognizer.location(this);
    const UIEdgeInsets inset = textContainerInset();
    auto manager = layoutManager();
    auto container = textContainer();
    // Subtracting the inset moves the tap from view coordinates into the container's. For example,
    // a tap at (30, 20) with left inset 5 and top inset 8 asks for (25, 12).
    const std::size_t index = manager->characterIndex({location.x - inset.left, location.y - inset.top}, *container);
    for (const auto& completion : completionsAt(current, m_underlinedTexts, index))
        completion();
}

} // namespace kykit
