/*
 * Builds all its rows at once rather than on scroll. reloadData only marks the table, and the next
 * layoutSubviews runs reload. reload recycles cells and header views into pools keyed by
 * identifier, then asks the data source for each section's header, cells and footer and adds them
 * all as subviews. measure stacks the table header, section headers, rows, footers and table
 * footer down one column, caching each y and height. It runs again only when the width changes or
 * a reload or footer change resets it. Touches highlight the row under the finger, drop it once
 * scrolling starts, and select it on lift.
 */
#include "platform/uikit/interface/UITableView.h"

#include <cmath>


#include "platform/foundation/NSError.h"
#include "platform/foundation/TextCase.h"

namespace uikit {

namespace {

constexpr double kMargin = 16;
constexpr UIColor kGroupedBackground{0.949, 0.949, 0.969, 1};
constexpr UIColor kTitleGrey{0.43, 0.43, 0.45, 1};

} // namespace

std::shared_ptr<UITableView> UITableView::make(Style style, CGRect frame)
{
    return std::make_shared<UITableView>(Private{}, style, frame);
}

UITableView::UITableView(Private, Style style, CGRect frame) : UIScrollView(Private{}, frame), m_style(style)
{
    setBackgroundColor(style == Style::plain ? UIColor::white() : kGroupedBackground);
    setAlwaysBounceVertical(true);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    // Setting either the data source or the delegate marks the table for a full reload.
    reloadData();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate)
{
    m_delegate = std::move(delegate);
    reloadData();
}

void UITableView::registerCell(const std::string& reuseIdentifier, CellFactory make)
{
    m_cellFactories[reuseIdentifier] = std::move(make);
    // Replacing a factory drops the cells pooled under that identifier, so later dequeues come
    // from the new factory.
    m_cellPool.erase(reuseIdentifier);
}

void UITableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory make)
{
    m_headerFactories[reuseIdentifier] = std::move(make);
    m_headerPool.erase(reuseIdentifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath)
{
    // A pooled cell comes back unselected and unhighlighted before its own prepareForReuse runs.
    if (auto& pool = m_cellPool[reuseIdentifier]; !pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    auto factory = m_cellFactories.find(reuseIdentifier);
    // An unregistered cell identifier is fatal, whereas an unregistered header identifier returns
    // null.
    if (factory == m_cellFactories.end())
        foundation::fatalError("unable to dequeue a cell with identifier " + reuseIdentifier
            + " - must register a nib or a class for the identifier or connect a prototype cell in a storyboard");
    return factory->second(reuseIdentifier);
}

std::shared_ptr<UITableViewHeaderFooterView> UITableView::dequeueReusableHeaderFooterView(const std::string& reuseIdentifier)
{
    if (auto& pool = m_headerPool[reuseIdentifier]; !pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto factory = m_headerFactories.find(reuseIdentifier);
    if (factory == m_headerFactories.end())
        return nullptr;
    return factory->second(reuseIdentifier);
}

void UITableView::reloadData()
{
    m_needsReload = true;
    setNeedsLayout();
}

int UITableView::numberOfSections() const
{
    // After a reload, counts come from the built sections. While a reload is pending, they come
    // straight from the data source.
    if (!m_needsReload)
        return static_cast<int>(m_sections.size());
    auto source = dataSource();
    // The const_cast is needed because the data source takes a non-const table.
    return source ? source->numberOfSections(const_cast<UITableView&>(*this)) : 0;
}

int UITableView::numberOfRows(int section) const
{
    if (!m_needsReload)
        return section >= 0 && section < int(m_sections.size()) ? int(m_sections[section].cells.size()) : 0;
    auto source = dataSource();
    return source ? source->numberOfRows(const_cast<UITableView&>(*this), section) : 0;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(IndexPath indexPath) const
{
    // Out-of-range paths give null. rectForRow relies on this as its bounds check.
    if (indexPath.section < 0 || indexPath.section >= int(m_sections.size()))
        return nullptr;
    const auto& cells = m_sections[indexPath.section].cells;
    return indexPath.row >= 0 && indexPath.row < int(cells.size()) ? cells[indexPath.row] : nullptr;
}

std::optional<IndexPath> UITableView::indexPathForRow(CGPoint point) const
{
    // A linear search over every row. A point in a header, a footer or below the last row matches
    // nothing.
    for (std::size_t s = 0; s < m_sections.size(); ++s)
        for (std::size_t r = 0; r < m_sections[s].cells.size(); ++r)
            if (point.y >= m_sections[s].rowY[r] && point.y < m_sections[s].rowY[r] + m_sections[s].rowHeight[r])
                return IndexPath{int(s), int(r)};
    return std::nullopt;
}

CGRect UITableView::rectForRow(IndexPath indexPath) const
{
    if (!cellForRow(indexPath))
        return {};
    const auto& section = m_sections[indexPath.section];
    return {0, section.rowY[indexPath.row], bounds().width, section.rowHeight[indexPath.row]};
}

std::shared_ptr<UIView> UITableView::headerView(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return nullptr;
    const auto& header = m_sections[section].header;
    // A custom view takes precedence, and otherwise the title label is returned, which may be
    // null.
    return header.view ? header.view : header.title;
}

std::shared_ptr<UIView> UITableView::footerView(int section) const
{
    if (section < 0 || section >= int(m_sections.size()))
        return nullptr;
    return m_sections[section].footer.view;
}

void UITableView::selectRow(std::optional<IndexPath> indexPath, Animated)
{
    // Cells that are not built yet are skipped. The stored path is still kept, and reload selects
    // its cell later.
    if (m_selected)
        if (auto cell = cellForRow(*m_selected))
            cell->setSelected(false);
    m_selected = indexPath;
    if (m_selected)
        if (auto cell = cellForRow(*m_selected))
            cell->setSelected(true);
}

void UITableView::deselectRow(IndexPath indexPath, Animated animated)
{
    if (auto cell = cellForRow(indexPath))
        cell->setSelected(false, animated);
    // Only a deselect of the stored path clears the selection.
    if (m_selected == indexPath)
        m_selected.reset();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view)
{
    if (m_tableFooter)
        m_tableFooter->removeFromSuperview();
    m_tableFooter = std::move(view);
    if (m_tableFooter)
        addSubview(m_tableFooter);
    // −1 never equals a real width, so the next layout measures again.
    m_measuredWidth = -1;
    setNeedsLayout();
}

void UITableView::recycle()
{
    // Title labels are discarded. Header and footer views are pooled only when they are reusable
    // views with a non-empty identifier.
    auto release = [&](Supplement& supplement) {
        if (supplement.title)
            supplement.title->removeFromSuperview();
        if (supplement.view) {
            supplement.view->removeFromSuperview();
            if (auto reusable = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(supplement.view);
                reusable && !reusable->reuseIdentifier().empty())
                m_headerPool[reusable->reuseIdentifier()].push_back(reusable);
        }
    };
    for (auto& section : m_sections) {
        release(section.header);
        release(section.footer);
        for (auto& cell : section.cells) {
            cell->removeFromSuperview();
            // Cells without an identifier are dropped rather than pooled.
            if (!cell->reuseIdentifier().empty())
                m_cellPool[cell->reuseIdentifier()].push_back(cell);
        }
    }
    m_sections.clear();
}

UITableView::Supplement UITableView::makeSupplement(int section, bool header)
{
    Supplement supplement;
    // A delegate's view takes precedence over any title from the data source.
    if (auto delegate = tableDelegate())
        supplement.view = header ? delegate->viewForHeader(*this, section) : delegate->viewForFooter(*this, section);
    if (supplement.view) {
        addSubview(supplement.view);
        return supplement;
    }
    auto source = dataSource();
    // Footers never ask for a title, so a footer has either a view or nothing.
    auto title = source && header ? source->titleForHeader(*this, section) : std::nullopt;
    if (!title)
        return supplement;
    auto label = UILabel::make();
    const bool grouped = m_style != Style::plain;
    // Grouped tables show header titles in upper case.
    label->setText(grouped ? foundation::uppercased(*title) : *title);
    label->setFont(UIFont::systemFont(13));
    label->setTextColor(kTitleGrey);
    label->setNumberOfLines(0);
    supplement.title = label;
    addSubview(label);
    return supplement;
}

void UITableView::reload()
{
    m_needsReload = false;
    recycle();
    auto source = dataSource();
    if (source) {
        const int sections = source->numberOfSections(*this);
        for (int s = 0; s < sections; ++s) {
            Section section;
            section.header = makeSupplement(s, true);
            const int rows = source->numberOfRows(*this, s);
            for (int r = 0; r < rows; ++r) {
                auto cell = source->cellForRow(*this, {s, r});
                // A null cell from the data source is replaced by a plain cell, so each row has a
                // view.
                if (!cell)
                    cell = UITableViewCell::make();
                addSubview(cell);
                section.cells.push_back(cell);
            }
            section.footer = makeSupplement(s, false);
            m_sections.push_back(std::move(section));
        }
    }
    // A selection whose row no longer exists is dropped. A surviving one is applied to the newly
    // built cell.
    if (m_selected && !cellForRow(*m_selected))
        m_selected.reset();
    if (m_selected)
        cellForRow(*m_selected)->setSelected(true);
    // New content needs new heights even at the same width.
    m_measuredWidth = -1;
}

double UITableView::supplementHeight(Supplement& supplement, int section, bool header, double width)
{
    const bool grouped = m_style != Style::plain;
    if (supplement.view) {
        // A reusable header view measures itself. Otherwise Auto Layout is used if any subview
        // uses constraints. Failing both, the view's own frame height is used.
        if (auto reusable = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(supplement.view))
            return reusable->fittingHeight(width);
        for (const auto& view : supplement.view->subviews())
            if (!view->translatesAutoresizingMaskIntoConstraints())
                return std::ceil(supplement.view->systemLayoutSizeFitting({width, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel).height);
        return supplement.view->frame().height;
    }
    // Only a header has a title.
    if (supplement.title) {
        const double text = supplement.title->sizeThatFits({std::max(0.0, width - 2 * kMargin), 0}).height;
        // For example, with text 16 points tall, a grouped table gives 35 + 16 + 7 = 58 for
        // section 0 and 17 + 16 + 7 = 40 for later sections, while a plain table gives 16 + 10 =
        // 26.
        return grouped ? (section == 0 ? 35.0 : 17.0) + text + 7 : text + 10;
    }
    if (!grouped)
        return 0;
    // In a grouped table an empty header or footer still leaves a gap: 35 above the first section
    // and 17.5 elsewhere. A plain table leaves none.
    return header ? (section == 0 ? 35.0 : 17.5) : 17.5;
}

void UITableView::measure(double width)
{
    m_measuredWidth = width;
    // The table header sits at y 0 with its own height, and the first section starts below it.
    double y = m_tableHeader ? m_tableHeader->frame().height : 0;
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        auto& section = m_sections[s];
        section.header.y = y;
        section.header.height = supplementHeight(section.header, int(s), true, width);
        y += section.header.height;
        section.rowY.assign(section.cells.size(), 0);
        section.rowHeight.assign(section.cells.size(), 0);
        for (std::size_t r = 0; r < section.cells.size(); ++r) {
            double height = m_rowHeight;
            // With automaticDimension each cell sizes itself to the width. Otherwise every row
            // shares m_rowHeight.
            if (height == automaticDimension)
                height = section.cells[r]->fittingHeight(width);
            section.rowY[r] = y;
            section.rowHeight[r] = height;
            y += height;
        }
        section.footer.y = y;
        section.footer.height = supplementHeight(section.footer, int(s), false, width);
        y += section.footer.height;
    }
    if (m_tableFooter)
        y += m_tableFooter->frame().height;
    // The content height is the running total, which sets how far the table scrolls.
    setContentSize({width, y});
}

void UITableView::layoutSubviews()
{
    if (m_needsReload)
        reload();
    const double width = bounds().width;
    // Only a width change remeasures, so a cell that changes its own height keeps its old row
    // until a reload or a width change.
    if (width != m_measuredWidth)
        measure(width);
    const bool grouped = m_style != Style::plain;
    const bool lines = m_separatorStyle != SeparatorStyle::none;
    if (m_tableHeader)
        m_tableHeader->setFrame({0, 0, width, m_tableHeader->frame().height});
    auto place = [&](Supplement& supplement) {
        if (supplement.view)
            supplement.view->setFrame({0, supplement.y, width, supplement.height});
        // A header's title stands at its bottom, over the rows.
        if (supplement.title) {
            const double textWidth = std::max(0.0, width - 2 * kMargin);
            const double text = supplement.title->sizeThatFits({textWidth, 0}).height;
            // The title stands 7 points above the header's bottom, the same 7 that
            // supplementHeight adds.
            supplement.title->setFrame({kMargin, supplement.y + supplement.height - 7 - text, textWidth, text});
        }
    };
    double end = 0;
    for (auto& section : m_sections) {
        place(section.header);
        for (std::size_t r = 0; r < section.cells.size(); ++r) {
            auto& cell = section.cells[r];
            cell->setFrame({0, section.rowY[r], width, section.rowHeight[r]});
            const bool last = r + 1 == section.cells.size();
            // The first value is true only for the first row of a grouped table with lines. The
            // last value is 0 for a grouped table's last row and kMargin otherwise.
            cell->setSeparators({lines && grouped && r == 0, lines, last && grouped ? 0.0 : kMargin});
        }
        place(section.footer);
        // After the loop, end is the bottom of the last footer. With no sections it stays 0, and
        // the table footer is placed at y 0.
        end = section.footer.y + section.footer.height;
    }
    if (m_tableFooter)
        m_tableFooter->setFrame({0, end, width, m_tableFooter->frame().height});
}

void UITableView::touchesBegan(const UITouchSet& touches, const UIEvent* event)
{
    UIScrollView::touchesBegan(touches, event);
    // A touch left over from an earlier gesture is cleared before this one is judged.
    m_touched.reset();
    if (!m_allowsSelection || touches.empty())
        return;
    m_touched = indexPathForRow(touches.front()->location(this));
    if (m_touched)
        if (auto cell = cellForRow(*m_touched))
            cell->setHighlighted(true);
}

void UITableView::touchesMoved(const UITouchSet& touches, const UIEvent* event)
{
    UIScrollView::touchesMoved(touches, event);
    // Once the scroll view drags, the touch is a scroll, not a tap, and the row loses its
    // highlight.
    if (isDragging() && m_touched) {
        if (auto cell = cellForRow(*m_touched))
            cell->setHighlighted(false);
        m_touched.reset();
    }
}

void UITableView::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    UIScrollView::touchesEnded(touches, event);
    if (!m_touched)
        return;
    const IndexPath touched = *m_touched;
    m_touched.reset();
    auto cell = cellForRow(touched);
    if (!cell)
        return;
    cell->setHighlighted(false);
    // Holds a strong reference for the rest of the method, so the table stays alive while the
    // delegate runs.
    auto self = shared_from_this();
    auto delegate = tableDelegate();
    // The previous row is deselected first, so only one row is ever marked selected.
    if (m_selected && *m_selected != touched) {
        const IndexPath previous = *m_selected;
        deselectRow(previous, Animated::no);
    }
    selectRow(touched, Animated::no);
    if (delegate)
        delegate->didSelectRow(*this, touched);
}

void UITableView::touchesCancelled(const UITouchSet& touches, const UIEvent* event)
{
    UIScrollView::touchesCancelled(touches, event);
    // A cancelled touch clears the highlight without selecting anything.
    if (m_touched)
        if (auto cell = cellForRow(*m_touched))
            cell->setHighlighted(false);
    m_touched.reset();
}

} // namespace uikit
