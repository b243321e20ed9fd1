#pragma once
// Inside the interface layer only: laying out, measuring and drawing text with Qt's text layout,
// broken between words to a width (or kept to one line), with attributes over ranges. The label
// draws with it and the text system (NSLayoutManager) maps points to characters with it, so a
// character is found where the label drew it.

#include <memory>

#include <QPainter>
#include <QString>
#include <QTextLayout>

#include "platform/uikit/interface/NSAttributedString.h"
#include "platform/uikit/interface/UIFont.h"

namespace uikit::detail {

struct TextBlock {
    // UTF-16, one unit per unit of the attributed string (line breaks become Qt's line separator).
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    // 0: as many lines as the width needs.
    int maximumLines = 1;
    // How lines break when there may be several.
    QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    // Where a one-line text runs out of width: cut with "…" (at the end, the middle or the
    // start), or clipped.
    Qt::TextElideMode elide = Qt::ElideRight;
    bool elides = true;
};

TextBlock textBlock(const NSAttributedString& text, const UIFont& font, const UIColor& color, int maximumLines, Qt::Alignment alignment);

// Lines from the top left, each `width` wide (no limit when not positive) with the block's
// alignment within it; lines past the block's maximum are parked far above and do not count.
struct LaidText {
    std::unique_ptr<QTextLayout> layout;
    // The widest line and the lines' height, in whole points up.
    QSizeF size;
    bool cut = false;
};
LaidText layOut(const TextBlock& block, double width);

// The size the text takes within `width` (no limit when not positive), in whole points up.
QSizeF measure(const TextBlock& block, double width);
// Where `draw` puts the top left of the laid text in the rectangle: centred vertically.
QPointF textOrigin(const LaidText& laid, const QRectF& rect);
// Draws the text in the rectangle, centred vertically; one line is cut with "…" when too long.
void draw(QPainter& painter, const TextBlock& block, const QRectF& rect);

// The index (UTF-16) of the character at a point of the layout's own space: the line at that
// height (the nearest one above or below the text), then the character whose box holds x (the
// nearest at the line's ends). Lines with a negative position do not count. 0 for no lines.
std::size_t characterIndex(const QTextLayout& layout, const QList<int>& lines, QPointF point);

} // namespace uikit::detail
