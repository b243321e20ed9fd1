#pragma once
// A view that shows text: one line (cut with "…") or, with numberOfLines 0, as many as the width
// needs, broken between words. Main thread only, as every view.

#include <memory>
#include <string>

#include "platform/uikit/interface/UIFont.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

enum class NSTextAlignment { left, center, right };

class UILabel : public UIView {
public:
    static std::shared_ptr<UILabel> make(CGRect frame = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    UIColor textColor() const { return m_textColor; }
    void setTextColor(UIColor color);
    UIFont font() const { return m_font; }
    void setFont(UIFont font);
    NSTextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(NSTextAlignment alignment);
    // 1 (the default) for one line; any other number breaks lines without a limit.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);

    // The text's size within `size` (its width bounds the lines when numberOfLines is 0).
    CGSize sizeThatFits(CGSize size) const override;

    UILabel(Private, CGRect frame);

private:
    void changed();

    std::string m_text;
    UIColor m_textColor = UIColor::black();
    UIFont m_font;
    NSTextAlignment m_alignment = NSTextAlignment::left;
    int m_numberOfLines = 1;
};

} // namespace uikit
