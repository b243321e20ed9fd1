#pragma once
// A text view whose links (UnderlinedText) are underlined in its text and answer a single tap:
// the point less the text container inset is a point of the view's own text container, its
// layout manager gives the character there, and every link whose first occurrence holds it runs
// its completion, in list order. Otherwise as UnderlinedLabel: the add/set/remove operations
// apply at once, writing underlinedTexts() directly does not, and applying keeps what was
// applied before until the text is set again.
//
// Made with make(), which always attaches the tap recogniser (a subclass made otherwise gets it
// when it first moves into a superview). Main thread only; completions run inside the tap.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kykit2/interface/UnderlinedText.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/UITextView.h"

namespace kykit {

class UnderlinedTextView : public uikit::UITextView {
public:
    static std::shared_ptr<UnderlinedTextView> make(uikit::CGRect frame = {});
    UnderlinedTextView(Private, uikit::CGRect frame);

    std::vector<UnderlinedText>& underlinedTexts() { return m_underlinedTexts; }
    const std::vector<UnderlinedText>& underlinedTexts() const { return m_underlinedTexts; }

    virtual void addUnderlinedText(UnderlinedText link);
    virtual void addUnderlinedText(std::string text, std::optional<uikit::UIColor> color, std::function<void()> tapCompletion);
    virtual void addUnderlinedTexts(const std::vector<UnderlinedText>& links);
    virtual void applyUnderlines();
    virtual void removeAllUnderlinedTexts();
    virtual void setUnderlinedTexts(std::vector<UnderlinedText> links);
    // The action "tapOnText:" of the single-tap recogniser.
    virtual void tapOnText(uikit::UIGestureRecognizer& recognizer);
    virtual std::shared_ptr<uikit::UITapGestureRecognizer> singleTapGesture();

protected:
    void didMoveToSuperview() override;

private:
    void attachTapGesture();

    std::vector<UnderlinedText> m_underlinedTexts;
    std::shared_ptr<uikit::UITapGestureRecognizer> m_singleTapGesture;
};

using UnderlinedTextViewPtr = std::shared_ptr<UnderlinedTextView>;

} // namespace kykit
