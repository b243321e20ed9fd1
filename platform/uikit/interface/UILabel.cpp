#include "platform/uikit/interface/UILabel.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/ViewWidget.h"

namespace uikit {

namespace {

class LabelWidget : public detail::ViewWidget {
public:
    explicit LabelWidget(UILabel* label) : ViewWidget(label) {}

    static int flags(const UILabel& label)
    {
        int alignment = label.textAlignment() == NSTextAlignment::center ? Qt::AlignHCenter
            : label.textAlignment() == NSTextAlignment::right              ? Qt::AlignRight
                                                                           : Qt::AlignLeft;
        return alignment | Qt::AlignVCenter | (label.numberOfLines() == 1 ? Qt::TextSingleLine : Qt::TextWordWrap);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ViewWidget::paintEvent(event);
        if (!view())
            return;
        const auto& label = static_cast<const UILabel&>(*view());
        QPainter painter(this);
        const QFont font = detail::qFont(label.font());
        painter.setFont(font);
        painter.setPen(detail::qColor(label.textColor()));
        QString text = QString::fromStdString(label.text());
        if (label.numberOfLines() == 1)
            text = QFontMetrics(font).elidedText(text, Qt::ElideRight, width());
        painter.drawText(rect(), flags(label), text);
    }
};

} // namespace

std::shared_ptr<UILabel> UILabel::make(CGRect frame)
{
    return std::make_shared<UILabel>(Private{}, frame);
}

UILabel::UILabel(Private, CGRect frame) : UIView(Private{}, new LabelWidget(this), frame) {}

void UILabel::setText(std::string text)
{
    m_text = std::move(text);
    changed();
}

void UILabel::setTextColor(UIColor color)
{
    m_textColor = color;
    changed();
}

void UILabel::setFont(UIFont font)
{
    m_font = font;
    changed();
}

void UILabel::setTextAlignment(NSTextAlignment alignment)
{
    m_alignment = alignment;
    changed();
}

void UILabel::setNumberOfLines(int lines)
{
    m_numberOfLines = lines;
    changed();
}

void UILabel::changed()
{
    widget()->update();
    if (auto superview = this->superview())
        superview->setNeedsLayout();
}

CGSize UILabel::sizeThatFits(CGSize size) const
{
    const QFontMetrics metrics(detail::qFont(m_font));
    const int width = size.width > 0 ? static_cast<int>(std::floor(size.width)) : 1 << 20;
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 1 << 20), LabelWidget::flags(*this), QString::fromStdString(m_text));
    return {static_cast<double>(std::min(bounds.width(), width)), static_cast<double>(bounds.height())};
}

} // namespace uikit
