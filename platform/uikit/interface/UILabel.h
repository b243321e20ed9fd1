#pragma once
// A view that shows text: one line (cut with "…") or, with numberOfLines 0, as many as the width
// needs, broken between words; plain or with attributes (colour, font, underline) over ranges.
// With adjustsFontSizeToFitWidth the font shrinks, in half points, down to minimumScaleFactor of
// its size, until the text fits the width (one line) or the height (several). The intrinsic size
// is the text's; a label of several lines takes its current width for it, and asks for another
// layout pass when its width changes. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/interface/NSAttributedString.h"
#include "platform/uikit/interface/UIFont.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

namespace detail {
struct TextBlock;
}

class UILabel : public UIView {
public:
    static std::shared_ptr<UILabel> make(CGRect frame = {});

    // The plain text (of the attributed text, when that was set last).
    const std::string& text() const { return m_text.string(); }
    void setText(std::string text);
    const NSAttributedString& attributedText() const { return m_text; }
    void setAttributedText(NSAttributedString text);
    UIColor textColor() const { return m_textColor; }
    void setTextColor(UIColor color);
    UIFont font() const { return m_font; }
    void setFont(UIFont font);
    NSTextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(NSTextAlignment alignment);
    // How a line too long for the width ends: cut with "…" (the truncating modes, the default
    // being the tail), or clipped; several lines break between words, or anywhere by characters.
    NSLineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode);
    // 1 (the default) for one line; 0 for no limit; n for at most n.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return m_shrinks; }
    void setAdjustsFontSizeToFitWidth(bool shrinks);
    void setMinimumScaleFactor(double factor);
    bool adjustsFontForContentSizeCategory() const { return m_followsContentSize; }
    void setAdjustsFontForContentSizeCategory(bool follows) { m_followsContentSize = follows; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The font size the text is drawn at in the current bounds (smaller than the font's when shrunk).
    double drawnPointSize() const;

    // The text's size within `size` (its width bounds the lines unless numberOfLines is 1).
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    CGSize intrinsicContentSizeForWidth(double width) const override;

    UILabel(Private, CGRect frame);

protected:
    void drawContents(CGContext& context) override;
    void sizeDidChange() override;

private:
    void changed();
    detail::TextBlock block(double pointSize, UIColor color) const;

    NSAttributedString m_text;
    bool m_attributed = false;
    UIColor m_textColor = UIColor::black();
    UIFont m_font;
    NSTextAlignment m_alignment = NSTextAlignment::natural;
    int m_numberOfLines = 1;
    NSLineBreakMode m_lineBreakMode = NSLineBreakMode::byTruncatingTail;
    bool m_shrinks = false;
    double m_minimumScale = 0;
    bool m_followsContentSize = false;
    double m_preferredMaxWidth = 0;
    bool m_enabled = true;
};

using UILabelPtr = std::shared_ptr<UILabel>;

} // namespace uikit
