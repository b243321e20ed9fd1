/*
 * Label: every setter stores a value and either only redraws or, through changed, also invalidates
 * its intrinsic size and its superview's layout. block turns the text, font, line count, alignment
 * and line-break mode into a TextBlock at a given size and colour. The sizing and drawing
 * functions all measure or paint that block. Drawing uses drawnPointSize, which shrinks the font
 * in half-point steps until the text fits the bounds.
 */
#include "platform/uikit/interface/UILabel.h"

#include <cmath>

#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/TextDrawing.h"

namespace uikit {

std::shared_ptr<UILabel> UILabel::make(CGRect frame)
{
    return std::make_shared<UILabel>(Private{}, frame);
}

UILabel::UILabel(Private, CGRect frame) : UIView(Private{}, frame)
{
    setUserInteractionEnabled(false);
}

void UILabel::setText(std::string text)
{
    m_text = NSAttributedString(std::move(text));
    m_attributed = false;
    changed();
}

void UILabel::setAttributedText(NSAttributedString text)
{
    m_text = std::move(text);
    m_attributed = true;
    changed();
}

void UILabel::setTextColor(UIColor color)
{
    // Colour, alignment, shrinking and enabled state do not change the measured size, so these
    // setters only redraw.
    m_textColor = color;
    setNeedsDisplay();
}

void UILabel::setFont(UIFont font)
{
    m_font = font;
    changed();
}

void UILabel::setTextAlignment(NSTextAlignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines)
{
    // Negative counts clamp to 0, meaning no line limit.
    m_numberOfLines = std::max(0, lines);
    changed();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode)
{
    m_lineBreakMode = mode;
    changed();
}

detail::TextBlock UILabel::block(double pointSize, UIColor color) const
{
    auto result = detail::textBlock(m_text, m_font.withSize(pointSize), color, m_numberOfLines, detail::qtAlignment(m_alignment));
    // Every mode other than character wrapping breaks at words when it can. Only the three
    // truncating modes elide; the others clip.
    result.wrap = m_lineBreakMode == NSLineBreakMode::byCharWrapping ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    result.elides = m_lineBreakMode == NSLineBreakMode::byTruncatingHead || m_lineBreakMode == NSLineBreakMode::byTruncatingMiddle
        || m_lineBreakMode == NSLineBreakMode::byTruncatingTail;
    result.elide = m_lineBreakMode == NSLineBreakMode::byTruncatingHead ? Qt::ElideLeft
        : m_lineBreakMode == NSLineBreakMode::byTruncatingMiddle       ? Qt::ElideMiddle
                                                                       : Qt::ElideRight;
    return result;
}

void UILabel::setAdjustsFontSizeToFitWidth(bool shrinks)
{
    m_shrinks = shrinks;
    setNeedsDisplay();
}

void UILabel::setMinimumScaleFactor(double factor)
{
    m_minimumScale = std::clamp(factor, 0.0, 1.0);
    setNeedsDisplay();
}

void UILabel::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setNeedsDisplay();
}

void UILabel::changed()
{
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    // The superview is told too, because its layout reads this label's intrinsic size.
    if (auto superview = this->superview())
        superview->setNeedsLayout();
}

void UILabel::sizeDidChange()
{
    // Only multi-line labels without a preferred width measure against their own bounds width, so
    // only they need remeasuring when resized.
    if (m_numberOfLines != 1 && m_preferredMaxWidth <= 0)
        invalidateIntrinsicContentSize();
}

CGSize UILabel::sizeThatFits(CGSize size) const
{
    // A width of 0 means no wrapping for a single-line label. Example: text 150 wide fitted to
    // width 100 reports width 100 (a multi-line label wraps to its measured height).
    const QSizeF measured = detail::measure(block(m_font.pointSize, m_textColor), m_numberOfLines == 1 ? 0 : size.width);
    const double width = size.width > 0 ? std::min(measured.width(), size.width) : measured.width();
    return {width, measured.height()};
}

CGSize UILabel::intrinsicContentSize() const
{
    // Empty text takes no space, rather than one line's height.
    if (m_text.string().empty())
        return {0, 0};
    double width = 0;
    if (m_numberOfLines != 1)
        width = m_preferredMaxWidth > 0 ? m_preferredMaxWidth : bounds().width;
    return sizeThatFits({width, 0});
}

CGSize UILabel::intrinsicContentSizeForWidth(double width) const
{
    // Only a multi-line label with no preferred width depends on the proposed width; all others
    // answer as intrinsicContentSize.
    if (m_numberOfLines == 1 || m_preferredMaxWidth > 0 || m_text.string().empty())
        return intrinsicContentSize();
    return sizeThatFits({width, 0});
}

double UILabel::drawnPointSize() const
{
    if (!m_shrinks || m_text.string().empty())
        return m_font.pointSize;
    const CGRect b = bounds();
    // A scale of 0 makes smallest equal the font size, so the loop never shrinks. Example: 17 pt
    // with scale 0.5 tries 17, 16.5, … down to 8.5, and the epsilon lets 8.5 itself be tried.
    const double smallest = m_font.pointSize * (m_minimumScale > 0 ? m_minimumScale : 1);
    double size = m_font.pointSize;
    auto fits = [&](double pointSize) {
        const auto text = block(pointSize, m_textColor);
        if (m_numberOfLines == 1)
            return detail::measure(text, 0).width() <= b.width;
        return detail::measure(text, b.width).height() <= b.height;
    };
    while (!fits(size) && size - 0.5 >= smallest - 1e-9)
        size -= 0.5;
    return size;
}

void UILabel::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    if (m_text.string().empty())
        return;
    UIColor color = m_textColor;
    // A disabled label draws its colour at half its alpha.
    if (!m_enabled)
        color = color.withAlphaComponent(color.alpha * 0.5);
    const CGRect b = bounds();
    detail::draw(painterOf(context), block(drawnPointSize(), color), QRectF(b.x, b.y, b.width, b.height));
}

} // namespace uikit
