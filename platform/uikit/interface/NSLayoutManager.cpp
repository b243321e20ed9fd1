/*
 * Lays the storage's text into the manager's containers with one QTextLayout and answers questions
 * from the lines each container received. Each query finds the container's position in
 * m_containers, then calls layOut afresh. layOut builds the layout from the storage and hands
 * lines to containers in order, moving on when a container is full by line count or height. Lines
 * no container takes are parked far above and recorded in no container's list, so queries see only
 * placed lines.
 */
#include "platform/uikit/interface/NSLayoutManager.h"

#include <algorithm>

#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/TextDrawing.h"

namespace uikit {

namespace {

// Width given to lines when a container's width is not positive, and the vertical offset that
// parks lines no container takes.
constexpr double kUnbounded = 1e6;

QTextOption::WrapMode wrapMode(NSLineBreakMode mode)
{
    // Character wrapping breaks anywhere; every other mode breaks at words and falls back to
    // anywhere for a word longer than the line.
    return mode == NSLineBreakMode::byCharWrapping ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace

// Owns the QTextLayout so the line numbers kept per container stay valid for lineAt while the
// result lives.
struct NSLayoutManager::Layout {
    std::unique_ptr<QTextLayout> text;
    // The lines laid in each container, by container.
    std::vector<QList<int>> lines;
};

void NSLayoutManager::addTextContainer(const NSTextContainerPtr& container)
{
    if (!container)
        return;
    container->m_layoutManager = weak_from_this();
    m_containers.push_back(container);
}

NSLayoutManager::Layout NSLayoutManager::layOut() const
{
    Layout result;
    // Sized before the early return so lines[index] is valid for every container index, even with
    // no storage or text.
    result.lines.resize(m_containers.size());
    auto storage = m_storage.lock();
    if (!storage || m_containers.empty())
        return result;
    NSTextAlignment alignment = NSTextAlignment::natural;
    // Alignment is read only from the attributes at index 0, so one paragraph style governs the
    // whole text.
    if (auto style = storage->attributesAt(0).paragraphStyle)
        alignment = style->alignment;
    auto block = detail::textBlock(*storage, UIFont{}, UIColor::black(), 0, detail::qtAlignment(alignment));
    result.text = std::make_unique<QTextLayout>(block.text, block.font);
    result.text->setFormats(block.formats);
    QTextOption option(block.alignment);
    // The wrap mode comes from the first container alone and applies to lines in every container.
    option.setWrapMode(wrapMode(m_containers.front()->lineBreakMode()));
    result.text->setTextOption(option);

    result.text->beginLayout();
    std::size_t c = 0;
    double y = 0;
    int inContainer = 0;
    while (c < m_containers.size()) {
        QTextLine line = result.text->createLine();
        if (!line.isValid())
            break;
        // The line goes to the first container from here that has room for it.
        while (true) {
            const NSTextContainer& box = *m_containers[c];
            const CGSize size = box.size();
            const double padding = box.lineFragmentPadding();
            // Width is set on each attempt because the line is re-laid at the candidate
            // container's width; e.g. width 100 with padding 5 gives 90, and width 0 gives
            // kUnbounded.
            line.setLineWidth(size.width > 0 ? std::max(0.0, size.width - 2 * padding) : kUnbounded);
            // A maximumNumberOfLines of 0 sets no limit.
            const bool linesFull = box.maximumNumberOfLines() > 0 && inContainer >= box.maximumNumberOfLines();
            // A first line always goes in, even into a box lower than the line.
            const bool heightFull = size.height > 0 && inContainer > 0 && y + line.height() > size.height + 1e-6;
            if (!linesFull && !heightFull) {
                line.setPosition(QPointF(padding, y));
                y += line.height();
                result.lines[c].push_back(line.lineNumber());
                ++inContainer;
                break;
            }
            // Moving on resets the running y and line count, so the next container starts at its
            // top.
            ++c;
            y = 0;
            inContainer = 0;
            if (c == m_containers.size()) {
                // A line no container takes stays in the layout, so it is placed out of sight and
                // left out of every container's list.
                line.setPosition(QPointF(0, -kUnbounded));
                break;
            }
        }
    }
    result.text->endLayout();
    return result;
}

namespace {

// Matches by address, so only the very container object added counts; another container with the
// same settings finds nothing.
std::optional<std::size_t> indexOf(const std::vector<NSTextContainerPtr>& containers, const NSTextContainer& container)
{
    for (std::size_t i = 0; i < containers.size(); ++i)
        if (containers[i].get() == &container)
            return i;
    return std::nullopt;
}

} // namespace

CGRect NSLayoutManager::usedRect(const NSTextContainer& container) const
{
    const auto index = indexOf(m_containers, container);
    if (!index)
        return {};
    // Each query lays the text out again, so edits to the storage or to container settings show
    // without notice.
    const Layout layout = layOut();
    if (!layout.text || layout.lines[*index].isEmpty())
        return {};
    const double padding = container.lineFragmentPadding();
    QRectF used;
    for (int number : layout.lines[*index]) {
        const QTextLine line = layout.text->lineAt(number);
        // naturalTextRect spans only the text; its height becomes the full line height and it
        // widens by the padding at both ends, e.g. text 40 wide at x 5 with padding 5 becomes x 0,
        // width 50.
        QRectF box = line.naturalTextRect();
        box.setHeight(line.height());
        box.adjust(-padding, 0, padding, 0);
        // Starts from the first line's box, then grows to cover each later one.
        used = used.isNull() ? box : used.united(box);
    }
    return {used.x(), used.y(), used.width(), used.height()};
}

std::size_t NSLayoutManager::characterIndex(CGPoint point, const NSTextContainer& container) const
{
    const auto index = indexOf(m_containers, container);
    if (!index)
        return 0;
    const Layout layout = layOut();
    if (!layout.text)
        return 0;
    // Only lines placed in this container are searched, so a point never lands on text laid in
    // another container.
    return detail::characterIndex(*layout.text, layout.lines[*index], QPointF(point.x, point.y));
}

int NSLayoutManager::numberOfLines(const NSTextContainer& container) const
{
    const auto index = indexOf(m_containers, container);
    if (!index)
        return 0;
    // No text check is needed: lines holds an entry for every container even when nothing was
    // laid.
    return static_cast<int>(layOut().lines[*index].size());
}

} // namespace uikit
