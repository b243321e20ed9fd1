#pragma once
// A label whose links (UnderlinedText) are underlined in its text and answer a single tap: the
// tap is mapped to the character under it with the platform's text system, laid out as the label
// draws (its width, alignment, line breaking, number of lines and drawn font size, the lines'
// block centred vertically), and every link whose first occurrence holds that character runs its
// completion, in list order. Links are matched against the text at the moment of the tap.
//
// Setting the list through the add/set/remove operations applies it at once; writing the list
// directly (underlinedTexts()) does not, the caller calls applyUnderlines(). Applying starts from
// the current attributed text, so an underline stays until the text is set again.
//
// Made with make() (the tap recogniser needs the shared label, so a subclass made otherwise gets
// it when it first moves into a superview). Main thread only; completions run inside the tap.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kykit2/interface/UnderlinedText.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"

namespace kykit {

class UnderlinedLabel : public uikit::UILabel {
public:
    static std::shared_ptr<UnderlinedLabel> make(uikit::CGRect frame = {});
    UnderlinedLabel(Private, uikit::CGRect frame);

    std::vector<UnderlinedText>& underlinedTexts() { return m_underlinedTexts; }
    const std::vector<UnderlinedText>& underlinedTexts() const { return m_underlinedTexts; }

    virtual void addUnderlinedText(UnderlinedText link);
    virtual void addUnderlinedText(std::string text, std::optional<uikit::UIColor> color, std::function<void()> tapCompletion);
    // Appends and applies once per element.
    virtual void addUnderlinedTexts(const std::vector<UnderlinedText>& links);
    virtual void applyUnderlines();
    virtual void removeAllUnderlinedTexts();
    virtual void setUnderlinedTexts(std::vector<UnderlinedText> links);
    // The action "tapOnText:" of the single-tap recogniser.
    virtual void tapOnText(uikit::UIGestureRecognizer& recognizer);
    virtual std::shared_ptr<uikit::UITapGestureRecognizer> singleTapGesture();

    // The UTF-16 index of the character drawn under a point of the label (the nearest one beside
    // or past the text); none for a label without text.
    std::optional<std::size_t> characterIndexAt(uikit::CGPoint point) const;

protected:
    void didMoveToSuperview() override;

private:
    void attachTapGesture();

    std::vector<UnderlinedText> m_underlinedTexts;
    std::shared_ptr<uikit::UITapGestureRecognizer> m_singleTapGesture;
};

using UnderlinedLabelPtr = std::shared_ptr<UnderlinedLabel>;

} // namespace kykit
