#pragma once
// Inside the interface layer only: measuring and drawing a label's text with Qt's text layout,
// broken between words to a width (or kept to one line), with attributes over ranges.

#include <QPainter>
#include <QString>
#include <QTextLayout>

#include "platform/uikit/interface/NSAttributedString.h"
#include "platform/uikit/interface/UIFont.h"

namespace uikit::detail {

struct TextBlock {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    // 0: as many lines as the width needs.
    int maximumLines = 1;
};

TextBlock textBlock(const NSAttributedString& text, const UIFont& font, const UIColor& color, int maximumLines, Qt::Alignment alignment);

// The size the text takes within `width` (no limit when not positive), in whole points up.
QSizeF measure(const TextBlock& block, double width);
// Draws the text in the rectangle, centred vertically; one line is cut with "…" when too long.
void draw(QPainter& painter, const TextBlock& block, const QRectF& rect);

} // namespace uikit::detail
