/*
 * Builds the container views: a geometry reader, a scroll view, and the grouped List with its
 * Sections. Each one produces a detail::Element whose sizeThatFits answers a parent's proposal and
 * whose place sets the node's frame and then places its single child. GeometryElement builds its
 * child only in place, because the child needs the final size. ScrollElement measures its child
 * with the scroll axis left open, and that measured size becomes the scroll view's content size.
 * Section and List are built from stacks, padding, frames and backgrounds, and List wraps its
 * column in a vertical ScrollElement with the grouped background.
 */
#include "platform/swiftui/Containers.h"

#include <algorithm>
#include <limits>

#include "platform/swiftui/Shapes.h"
#include "platform/swiftui/Text.h"
#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UIScrollView.h"

namespace swiftui {

namespace {

// The length given to an axis that the proposal leaves open, so a geometry reader with nothing
// proposed still has a size.
constexpr double kOpenLength = 10;
constexpr double kRowInset = 16;
constexpr double kRowVerticalInset = 11;
constexpr double kRowMinHeight = 44;
// Hairline colour: the same grey as Color::secondary(), with alpha 0.29 instead of 0.6.
constexpr UIColor kSeparator{60.0 / 255, 60.0 / 255, 67.0 / 255, 0.29};
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class GeometryElement final : public detail::Element {
public:
    explicit GeometryElement(std::function<AnyView(GeometryProxy)> content) : m_content(std::move(content)) {}
    // Takes whatever is proposed on each axis and 10 on an open one. A proposal of {320, open}
    // gives 320×10.
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        return {proposal.width.value_or(kOpenLength), proposal.height.value_or(kOpenLength)};
    }
    // The content depends on the size, so it is evaluated when the size is known.
    void place(detail::Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // Replaces the children with a single view built for this frame size, so the child list
        // holds exactly one entry when child(0) is read.
        node.setChildren({m_content(GeometryProxy{frame.size()})});
        auto& child = node.child(0);
        const CGSize size = child.measure(ProposedViewSize::of(frame.size()));
        // The child gets its own measured size, not the whole frame, and sits at this node's
        // origin.
        child.element().place(child, {0, 0, size.width, size.height});
    }

private:
    std::function<AnyView(GeometryProxy)> m_content;
};

class ScrollElement final : public detail::Element {
public:
    ScrollElement(ScrollViewOptions options, AnyView content, std::optional<UIColor> background)
        : m_options(options), m_content(std::move(content)), m_background(background) {}
    // Every ScrollElement is backed by a UIScrollView, and place relies on this when it casts
    // node.view().
    uikit::UIViewPtr makeView(detail::Node&) const override { return uikit::UIScrollView::make(); }
    void update(detail::Node& node) const override
    {
        // With no background given, the view's background colour is left as it is.
        if (m_background)
            node.view().setBackgroundColor(*m_background);
        node.setChildren({m_content});
    }
    CGSize sizeThatFits(detail::Node& node, ProposedViewSize proposal) const override
    {
        // When both axes are proposed, the scroll view takes exactly that room and never asks its
        // content.
        if (proposal.width && proposal.height)
            return {*proposal.width, *proposal.height};
        const CGSize content = measure(node, proposal);
        // A proposed axis keeps the proposal and an open axis takes the content's size.
        // Vertically, {320, open} with 300×900 content gives 320×900.
        return {proposal.width.value_or(content.width), proposal.height.value_or(content.height)};
    }
    void place(detail::Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // Measured against the frame but with the scroll axis open, so content taller than the
        // frame (vertically) reports its full height and can scroll.
        const CGSize content = measure(node, ProposedViewSize::of(frame.size()));
        auto& scroll = static_cast<uikit::UIScrollView&>(node.view());
        // The content size is set only when it changes, so a layout that does not resize the
        // content leaves the scroll view untouched.
        if (scroll.contentSize() != content)
            scroll.setContentSize(content);
        const bool vertical = m_options.axis == Axis::vertical;
        // Content narrower than the frame is centred across the scroll axis and starts at 0 along
        // it. A frame 375 wide with content 343 wide gives x = 16. Wider content is clamped to 0
        // rather than a negative offset.
        const double x = vertical ? std::max(0.0, (frame.width - content.width) / 2) : 0;
        const double y = vertical ? 0 : std::max(0.0, (frame.height - content.height) / 2);
        node.child(0).element().place(node.child(0), {x, y, content.width, content.height});
    }

private:
    CGSize measure(detail::Node& node, ProposedViewSize proposal) const
    {
        // Clearing the proposal on the scroll axis asks the child for its ideal length along that
        // axis.
        if (m_options.axis == Axis::vertical)
            proposal.height.reset();
        else
            proposal.width.reset();
        return node.child(0).measure(proposal);
    }
    ScrollViewOptions m_options;
    AnyView m_content;
    std::optional<UIColor> m_background;
};

// Pads 11 points above and below and 16 at each side, stretches the row to the full width with its
// content at the leading edge, keeps it at least 44 points high, and paints it white.
AnyView styledRow(const AnyView& row)
{
    return row.padding(EdgeInsets{kRowVerticalInset, kRowInset, kRowVerticalInset, kRowInset})
        .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = kRowMinHeight, .alignment = Alignment::leading()})
        .background(Color::white());
}

// A half-point line inset 16 points from the leading edge. The white background fills the inset,
// so that gap shows white instead of the list background.
AnyView separator()
{
    return Rectangle()
        .fill(kSeparator)
        .frame({.height = 0.5})
        .padding(Edge::leading, kRowInset)
        .background(Color::white());
}

AnyView sectionBody(const SectionOptions& options, const std::vector<AnyView>& rows)
{
    std::vector<AnyView> views;
    // Keys keep each row's state where it is while rows before it come and go.
    if (options.header)
        views.push_back(options.header->font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                            .foregroundColor(Color::secondary())
                            .padding(EdgeInsets{22, kRowInset, 7, kRowInset})
                            .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
                            .withKey("header"));
    bool first = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An empty row still takes a keyed empty slot, so each later row keeps the key "row-i" for
        // its own index.
        if (rows[i].element()->isEmpty()) {
            views.push_back(AnyView().withKey("row-" + std::to_string(i)));
            continue;
        }
        // A separator goes only between two non-empty rows and is keyed by the lower row's index.
        // Rows [A, empty, B] give row-0, row-1 (empty), separator-2, row-2.
        if (!first)
            views.push_back(separator().withKey("separator-" + std::to_string(i)));
        first = false;
        views.push_back(styledRow(rows[i]).withKey("row-" + std::to_string(i)));
    }
    if (options.footer)
        views.push_back(options.footer->font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                            .foregroundColor(Color::secondary())
                            .padding(EdgeInsets{7, kRowInset, 7, kRowInset})
                            .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
                            .withKey("footer"));
    // Zero spacing, so the rows and separators touch and only their own padding spaces them.
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0}, views);
}

} // namespace

detail::ElementPtr GeometryReader::element() const
{
    // The stored closure is copied into the element and is called again at each placement.
    return std::make_shared<GeometryElement>(m_content);
}

detail::ElementPtr ScrollView::element() const
{
    // A plain ScrollView adds no background.
    return std::make_shared<ScrollElement>(m_options, m_content, std::nullopt);
}

detail::ElementPtr Section::element() const
{
    // A Section has no element of its own. It returns the element of the stack it builds.
    return sectionBody(m_options, m_rows).element();
}

detail::ElementPtr List::element() const
{
    // The 22-point bottom padding leaves grouped background under the last section. The infinite
    // maxWidth makes the column as wide as the scroll view.
    AnyView column = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0}, m_sections)
                         .padding(Edge::bottom, 22)
                         .frame({.maxWidth = kInfinity});
    // Default options, so a List scrolls vertically.
    return std::make_shared<ScrollElement>(ScrollViewOptions{}, column, kGroupedBackground);
}

} // namespace swiftui
