/*
 * Draws and drives a picker from m_components, which holds each column's row count and selected
 * row. reloadAllComponents and reloadComponent fill it from the data source, and the counts change
 * only then. The delegate is asked for titles and widths each time they are needed, and hears user
 * choices. columnSpan and rowHeight feed rectForRow, which places every row relative to the
 * selected one around the vertical middle; drawContents uses this placement, and touchesEnded uses
 * the same middle and row height. A touch's start is kept at touchesBegan and turned into a row
 * only at touchesEnded.
 */
#include "platform/uikit/interface/UIPickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/detail/TextDrawing.h"

namespace uikit {

namespace {

// The band behind the selected rows is a translucent grey, and rows other than the selected one
// are drawn in a mid grey.
constexpr UIColor kBandColor{118.0 / 255, 118.0 / 255, 128.0 / 255, 0.12};
constexpr UIColor kOtherRowColor{0.55, 0.55, 0.57, 1};
// Room kept at both ends of the band.
constexpr double kBandInset = 8;

} // namespace

std::shared_ptr<UIPickerView> UIPickerView::make(CGRect frame)
{
    // Going through make keeps every picker in a shared_ptr, which the shared_from_this in
    // userSelected relies on.
    return std::make_shared<UIPickerView>(Private{}, frame);
}

UIPickerView::UIPickerView(Private, CGRect frame) : UIView(Private{}, frame) {}

void UIPickerView::setDataSource(std::weak_ptr<UIPickerViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    // Reloads at once so the counts match the new source; a source that has expired leaves no
    // components.
    reloadAllComponents();
}

void UIPickerView::setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate)
{
    m_delegate = std::move(delegate);
    // Only titles and widths come from the delegate, so a redraw is enough and the counts stay as
    // they are.
    setNeedsDisplay();
}

int UIPickerView::numberOfRows(int component) const
{
    if (component < 0 || component >= numberOfComponents())
        return 0;
    return m_components[static_cast<std::size_t>(component)].rows;
}

void UIPickerView::reloadAllComponents()
{
    auto source = dataSource();
    // A negative count from the source counts as 0. resize keeps the selection of the columns that
    // remain, and new columns start with 0 rows and -1.
    const int count = source ? std::max(0, source->numberOfComponents(*this)) : 0;
    m_components.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c)
        reloadComponent(c);
    setNeedsDisplay();
}

void UIPickerView::reloadComponent(int component)
{
    auto source = dataSource();
    if (!source || component < 0 || component >= numberOfComponents())
        return;
    auto& column = m_components[static_cast<std::size_t>(component)];
    // A negative row count becomes 0. A fresh column (-1) clamps to row 0, so every column with
    // rows has a selection; a selection of 7 becomes 3 when the rows shrink to 4.
    column.rows = std::max(0, source->numberOfRows(*this, component));
    // A selection stays where it was while the column still has that row.
    if (column.rows == 0)
        column.selected = -1;
    else
        column.selected = std::clamp(column.selected, 0, column.rows - 1);
    setNeedsDisplay();
}

int UIPickerView::selectedRow(int component) const
{
    if (component < 0 || component >= numberOfComponents())
        return -1;
    return m_components[static_cast<std::size_t>(component)].selected;
}

void UIPickerView::selectRow(int row, int component, Animated)
{
    if (component < 0 || component >= numberOfComponents())
        return;
    auto& column = m_components[static_cast<std::size_t>(component)];
    if (column.rows == 0)
        return;
    // A row of 10 in a 5-row column becomes 4; a column without rows keeps -1. The delegate is not
    // told.
    column.selected = std::clamp(row, 0, column.rows - 1);
    setNeedsDisplay();
}

std::string UIPickerView::titleForRow(int row, int component) const
{
    auto d = delegate();
    if (!d)
        return {};
    // The delegate takes a non-const picker, hence the const_cast; a missing title becomes an
    // empty string.
    return d->titleForRow(const_cast<UIPickerView&>(*this), row, component).value_or("");
}

CGSize UIPickerView::sizeThatFits(CGSize size) const
{
    // A width of 0 or less falls back to 320; the height is always 216.
    return {size.width > 0 ? size.width : 320, kDefaultHeight};
}

double UIPickerView::rowHeight(int) const
{
    // Every column has the delegate's default height of 32, whatever the component.
    return UIPickerViewDelegate::UIPickerViewDefaultRowHeight;
}

std::pair<double, double> UIPickerView::columnSpan(int component) const
{
    const CGRect b = bounds();
    const int count = numberOfComponents();
    // Both ends of the band are left out: 320 wide with 3 columns leaves 304, about 101.3 per
    // column.
    const double usable = std::max(0.0, b.width - 2 * kBandInset);
    std::vector<double> widths(static_cast<std::size_t>(count), count > 0 ? usable / count : 0);
    // Widths given for every column are taken as they are; otherwise the columns share.
    if (auto d = delegate(); d && count > 0) {
        std::vector<double> given;
        for (int c = 0; c < count; ++c)
            given.push_back(d->widthForComponent(const_cast<UIPickerView&>(*this), c));
        // A single width of 0 or less makes all columns share. Given widths are not scaled to fit,
        // so they may reach past the insets.
        if (std::ranges::all_of(given, [](double w) { return w > 0; }))
            widths = given;
    }
    double total = 0;
    for (double w : widths)
        total += w;
    // The columns are centred as a group: widths 100 and 120 in 320 total 220, so they start at x
    // 50 and 150.
    double x = b.x + (b.width - total) / 2;
    for (int c = 0; c < component; ++c)
        x += widths[static_cast<std::size_t>(c)];
    return {x, widths.empty() ? 0 : widths[static_cast<std::size_t>(component)]};
}

CGRect UIPickerView::rectForRow(int row, int component) const
{
    // With middle 108 and height 32, selected row 3 puts row 5 at y 108 − 16 + 2·32 = 156. A
    // column without a selection measures from row 0.
    const auto [x, width] = columnSpan(component);
    const double height = rowHeight(component);
    const CGRect b = bounds();
    const double middle = b.y + b.height / 2;
    const int selected = std::max(0, selectedRow(component));
    return {x, middle - height / 2 + (row - selected) * height, width, height};
}

int UIPickerView::componentAt(double x) const
{
    // The first column whose half-open span holds x wins; the gaps at the ends and a picker with
    // no columns give -1.
    for (int c = 0; c < numberOfComponents(); ++c) {
        const auto [left, width] = columnSpan(c);
        if (x >= left && x < left + width)
            return c;
    }
    return -1;
}

void UIPickerView::touchesBegan(const UITouchSet& touches, const UIEvent*)
{
    // Only the first touch's start is kept, and nothing moves until the touch ends.
    if (!touches.empty())
        m_touchStart = touches.front()->location(this);
}

void UIPickerView::touchesCancelled(const UITouchSet&, const UIEvent*)
{
    // Forgetting the start makes the following touchesEnded do nothing.
    m_touchStart.reset();
}

void UIPickerView::touchesEnded(const UITouchSet& touches, const UIEvent*)
{
    if (!m_touchStart || touches.empty())
        return;
    const CGPoint start = *m_touchStart;
    m_touchStart.reset();
    const CGPoint end = touches.front()->location(this);
    // The column is the one where the touch began, so a drag that ends over another column still
    // turns the first one.
    const int component = componentAt(start.x);
    if (component < 0 || numberOfRows(component) == 0)
        return;
    const double height = rowHeight(component);
    const double moved = end.y - start.y;
    int row = 0;
    // A move of at least half a row (16 points) counts as a drag. Selected 5 dragged 70 up gives
    // lround(−2.19) = −2, so the selection becomes row 7. A shorter move is a tap: ending 42 below
    // the middle gives lround(1.31) = 1, so the row below is chosen.
    if (std::abs(moved) >= height / 2) {
        // A drag turns the column: rows follow the finger.
        row = selectedRow(component) - static_cast<int>(std::lround(moved / height));
    } else {
        const double middle = bounds().y + bounds().height / 2;
        row = selectedRow(component) + static_cast<int>(std::lround((end.y - middle) / height));
    }
    // The row is clamped into the column, and landing on the current row tells nobody.
    row = std::clamp(row, 0, numberOfRows(component) - 1);
    if (row != selectedRow(component))
        userSelected(row, component);
}

void UIPickerView::userSelected(int row, int component)
{
    // Holds the picker alive through the delegate call, which may release it.
    auto self = shared_from_this();
    selectRow(row, component, Animated::yes);
    // The selection is set first, so selectedRow already gives the new row inside didSelectRow.
    if (auto d = delegate())
        d->didSelectRow(*this, row, component);
}

void UIPickerView::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    const CGRect b = bounds();
    // The band takes column 0's row height, or the default one when there are no columns, and it
    // is centred vertically.
    const double bandHeight = numberOfComponents() > 0 ? rowHeight(0) : UIPickerViewDelegate::UIPickerViewDefaultRowHeight;
    context.setFillColor(kBandColor);
    context.addPath(UIBezierPath::roundedRect({b.x + kBandInset, b.y + (b.height - bandHeight) / 2, b.width - 2 * kBandInset, bandHeight}, 8));
    context.fillPath();
    auto& painter = painterOf(context);
    painter.save();
    // Clipped to the bounds so that rows beyond the top and bottom stay inside the picker.
    painter.setClipRect(QRectF(b.x, b.y, b.width, b.height));
    for (int c = 0; c < numberOfComponents(); ++c) {
        const int selected = selectedRow(c);
        const double height = rowHeight(c);
        // Half the height in rows plus one spare row: 216 / 2 / 32 = 3.375, rounded up to 4, plus
        // 1 gives 5, so rows selected−5 to selected+5 are drawn. A column with no rows draws
        // nothing.
        const int reach = static_cast<int>(std::ceil(b.height / 2 / height)) + 1;
        for (int row = std::max(0, selected - reach); row <= std::min(numberOfRows(c) - 1, selected + reach); ++row) {
            const CGRect rect = rectForRow(row, c);
            const bool chosen = row == selected;
            // The selected row is 21-point black and the others are 19-point grey, each on one
            // centred line.
            const UIFont font = UIFont::systemFont(chosen ? 21 : 19);
            const auto block = detail::textBlock(NSAttributedString(titleForRow(row, c)), font, chosen ? UIColor::black() : kOtherRowColor, 1,
                Qt::AlignHCenter);
            detail::draw(painter, block, QRectF(rect.x, rect.y, rect.width, rect.height));
        }
    }
    painter.restore();
}

} // namespace uikit
