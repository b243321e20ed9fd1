#include "Kykit2/interface/UnderlinedLabel.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/interface/NSLayoutManager.h"
#include "platform/uikit/interface/NSTextContainer.h"
#include "platform/uikit/interface/NSTextStorage.h"

namespace kykit {

using namespace uikit;

std::shared_ptr<UnderlinedLabel> UnderlinedLabel::make(CGRect frame)
{
    auto label = std::make_shared<UnderlinedLabel>(Private{}, frame);
    label->attachTapGesture();
    return label;
}

UnderlinedLabel::UnderlinedLabel(Private, CGRect frame) : UILabel(Private{}, frame)
{
    setUserInteractionEnabled(true);
}

void UnderlinedLabel::attachTapGesture()
{
    auto gesture = singleTapGesture();
    if (gesture->view().get() != this)
        addGestureRecognizer(gesture);
}

void UnderlinedLabel::didMoveToSuperview()
{
    UILabel::didMoveToSuperview();
    attachTapGesture();
}

std::shared_ptr<UITapGestureRecognizer> UnderlinedLabel::singleTapGesture()
{
    if (!m_singleTapGesture) {
        m_singleTapGesture = UITapGestureRecognizer::make();
        m_singleTapGesture->addTarget(shared_from_this(), Selector::make<&UnderlinedLabel::tapOnText>("tapOnText:"));
    }
    return m_singleTapGesture;
}

void UnderlinedLabel::addUnderlinedText(UnderlinedText link)
{
    m_underlinedTexts.push_back(std::move(link));
    applyUnderlines();
}

void UnderlinedLabel::addUnderlinedText(std::string text, std::optional<UIColor> color, std::function<void()> tapCompletion)
{
    addUnderlinedText(UnderlinedText{std::move(text), color, std::move(tapCompletion)});
}

void UnderlinedLabel::addUnderlinedTexts(const std::vector<UnderlinedText>& links)
{
    for (const auto& link : links) {
        m_underlinedTexts.push_back(link);
        applyUnderlines();
    }
}

void UnderlinedLabel::applyUnderlines()
{
    if (text().empty())
        return;
    setAttributedText(underlined(attributedText(), m_underlinedTexts));
}

void UnderlinedLabel::removeAllUnderlinedTexts()
{
    m_underlinedTexts.clear();
    applyUnderlines();
}

void UnderlinedLabel::setUnderlinedTexts(std::vector<UnderlinedText> links)
{
    m_underlinedTexts = std::move(links);
    applyUnderlines();
}

std::optional<std::size_t> UnderlinedLabel::characterIndexAt(CGPoint point) const
{
    if (text().empty())
        return std::nullopt;
    // The measuring text as the label draws it: its font at the drawn size under the runs' own
    // fonts, and its alignment over any paragraph style of the text (the label draws with its own).
    NSAttributes base;
    base.font = font().withSize(drawnPointSize());
    NSAttributedString measured(text(), base);
    for (const auto& run : attributedText().runs())
        measured.addAttributes(run.attributes, run.range);
    NSAttributes paragraph;
    paragraph.paragraphStyle = NSParagraphStyle{textAlignment(), NSLineBreakMode::byWordWrapping};
    measured.addAttributes(paragraph, {0, measured.length()});

    const CGRect box = bounds();
    // Lines are limited by the width and the number of lines, as the label's are; the height
    // does not cut them (the label draws past its height).
    auto container = NSTextContainer::make({box.width, 0});
    container->setLineFragmentPadding(0);
    container->setLineBreakMode(lineBreakMode());
    container->setMaximumNumberOfLines(numberOfLines());
    auto manager = NSLayoutManager::make();
    manager->addTextContainer(container);
    auto storage = NSTextStorage::make(std::move(measured));
    storage->addLayoutManager(manager);

    // The lines are aligned inside the container as on screen; only the block's vertical centring
    // (on the whole-point height the label measures) is left to undo.
    const CGRect used = manager->usedRect(*container);
    const double textHeight = std::ceil(used.height - 1e-6);
    const double top = (box.height - textHeight) / 2 - used.y;
    return manager->characterIndex({point.x - box.x, point.y - box.y - top}, *container);
}

void UnderlinedLabel::tapOnText(UIGestureRecognizer& recognizer)
{
    const auto index = characterIndexAt(recognizer.location(this));
    if (!index)
        return;
    for (const auto& completion : completionsAt(attributedText(), m_underlinedTexts, *index))
        completion();
}

} // namespace kykit
