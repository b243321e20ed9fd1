/*
 * Lays text out with Qt's text layout to a width and a line limit, then measures, draws and maps
 * points to characters from that same layout. textBlock turns attributed text into text, font and
 * format ranges. layOut breaks it into lines and parks those past the limit far above the origin,
 * where draw and characterIndex skip them.
 */
#include "platform/uikit/interface/detail/TextDrawing.h"

#include <cmath>

#include <QFontMetricsF>
#include <QTextCharFormat>

#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit::detail {

namespace {

// Serves as an unlimited line width and, negated, as the height where surplus lines are parked.
constexpr double kUnbounded = 1e6;

} // namespace

LaidText layOut(const TextBlock& block, double width)
{
    LaidText laid;
    laid.layout = std::make_unique<QTextLayout>(block.text, block.font);
    laid.layout->setFormats(block.formats);
    QTextOption option(block.alignment);
    // A one-line block never wraps, so a long line stays whole for draw to elide.
    option.setWrapMode(block.maximumLines == 1 ? QTextOption::NoWrap : block.wrap);
    laid.layout->setTextOption(option);
    const double lineWidth = width > 0 ? width : kUnbounded;
    laid.layout->beginLayout();
    double y = 0;
    double widest = 0;
    int lines = 0;
    while (true) {
        QTextLine line = laid.layout->createLine();
        if (!line.isValid())
            break;
        // Qt keeps making lines until the text runs out, so lines past the limit still get a width
        // but are parked above and left out of the size.
        if (block.maximumLines > 0 && lines == block.maximumLines) {
            laid.cut = true;
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, -kUnbounded));
            continue;
        }
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    laid.layout->endLayout();
    // Empty text still measures one line of the font high.
    if (lines == 0)
        y = QFontMetricsF(block.font).height();
    // Rounds up but ignores float noise: a width of 12.3 gives 13, while 20.0000001 gives 20, not
    // 21.
    laid.size = QSizeF(std::ceil(widest - 1e-6), std::ceil(y - 1e-6));
    return laid;
}

TextBlock textBlock(const NSAttributedString& text, const UIFont& font, const UIColor& color, int maximumLines, Qt::Alignment alignment)
{
    TextBlock block;
    block.text = QString::fromStdString(text.string());
    // Same length in UTF-16, so ranges still count the same units.
    block.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    block.font = qFont(font);
    block.color = qColor(color);
    block.alignment = alignment;
    block.maximumLines = maximumLines;
    for (const auto& run : text.runs()) {
        QTextCharFormat format;
        const auto& a = run.attributes;
        if (a.foregroundColor)
            format.setForeground(qColor(*a.foregroundColor));
        if (a.font)
            format.setFont(qFont(*a.font));
        if (a.underlineStyle != NSUnderlineStyle::none) {
            format.setFontUnderline(true);
            if (a.underlineColor)
                format.setUnderlineColor(qColor(*a.underlineColor));
        }
        // Each run becomes a format range over the same UTF-16 offsets; a run with no colour, font
        // or underline adds an empty format.
        block.formats.push_back({static_cast<int>(run.range.location), static_cast<int>(run.range.length), format});
    }
    return block;
}

QSizeF measure(const TextBlock& block, double width)
{
    return layOut(block, width).size;
}

void draw(QPainter& painter, const TextBlock& block, const QRectF& rect)
{
    painter.save();
    painter.setPen(block.color);
    // A single unformatted line is drawn directly so Qt can elide it to the rectangle's width;
    // everything else is laid out at that width.
    if (block.maximumLines == 1 && block.formats.isEmpty()) {
        const QFontMetricsF metrics(block.font);
        const QString shown = block.elides ? metrics.elidedText(block.text, block.elide, rect.width()) : block.text;
        painter.setFont(block.font);
        painter.drawText(rect, int(block.alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
        painter.restore();
        return;
    }
    LaidText laid = layOut(block, rect.width());
    const QPointF origin = textOrigin(laid, rect);
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        QTextLine line = laid.layout->lineAt(i);
        if (line.position().y() < 0)
            continue;
        line.draw(&painter, origin);
    }
    painter.restore();
}

QPointF textOrigin(const LaidText& laid, const QRectF& rect)
{
    // Example: text 18 high in a rectangle 40 high at top 100 starts at y 111.
    return {rect.left(), rect.top() + (rect.height() - laid.size.height()) / 2};
}

std::size_t characterIndex(const QTextLayout& layout, const QList<int>& lines, QPointF point)
{
    if (lines.isEmpty())
        return 0;
    // The first listed line whose bottom lies below y wins, so a point above the text picks the
    // first line; the last line is kept for a point below them all.
    QTextLine chosen = layout.lineAt(lines.back());
    for (int index : lines) {
        QTextLine line = layout.lineAt(index);
        if (point.y() < line.position().y() + line.height()) {
            chosen = line;
            break;
        }
    }
    const int start = chosen.textStart();
    const int length = chosen.textLength();
    int at = chosen.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    const int last = length > 0 ? start + length - 1 : start;
    // Keeps the index on the line's characters: for a line starting at 10 with 5 units, an x past
    // its end gives 15, clamped to 14; an empty line gives its start.
    at = std::clamp(at, start, last);
    // The low half of a surrogate pair belongs to the character that starts one unit before.
    if (at > 0 && at < layout.text().size() && layout.text().at(at).isLowSurrogate())
        --at;
    return static_cast<std::size_t>(at);
}

} // namespace uikit::detail
