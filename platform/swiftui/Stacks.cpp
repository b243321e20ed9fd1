/*
 * Builds the one element behind all three stacks: with an axis it is a column or row, and without
 * one the children overlap. Layout measures the children for a proposal and returns one size per
 * child. sizeThatFits adds those sizes up, and place runs the same layout again for the frame it
 * receives and sets each child's frame from it. Children whose element is empty take no length and
 * no spacing, and a stack whose children are all empty counts as empty itself, so an enclosing
 * stack skips it too.
 */
#include "platform/swiftui/Stacks.h"

#include <algorithm>
#include <numeric>

#include "platform/swiftui/detail/Node.h"

namespace swiftui::detail {

namespace {

// Long enough to stand for "as much as you like" when measuring flexibility.
constexpr double kUnbounded = 1e7;

class StackElement final : public Element {
public:
    StackElement(std::optional<Axis> axis, Alignment alignment, std::optional<double> spacing, std::vector<AnyView> children)
        : m_axis(axis), m_alignment(alignment), m_spacing(spacing.value_or(kDefaultSpacing)), m_children(std::move(children)) {}

    // Hands the children to the node; layout and place then read them back as child nodes by
    // index.
    void update(Node& node) const override { node.setChildren(m_children); }
    bool isEmpty() const override
    {
        return std::all_of(m_children.begin(), m_children.end(), [](const AnyView& v) { return v.element()->isEmpty(); });
    }
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override
    {
        const auto sizes = layout(node, proposal);
        return total(node, sizes);
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // Layout runs again with the frame as the proposal, so children get the sizes sizeThatFits
        // would give for that size.
        const auto sizes = layout(node, ProposedViewSize::of(frame.size()));
        double along = 0;
        bool first = true;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto& child = node.child(i);
            const CGSize size = sizes[i];
            if (!m_axis) {
                // Without an axis, each child is aligned within the whole frame and nothing
                // advances.
                child.element().place(child, aligned(m_alignment, {0, 0, frame.width, frame.height}, size));
                continue;
            }
            if (child.element().isEmpty()) {
                // Empty children get a zero frame and no spacing.
                child.element().place(child, {0, 0, 0, 0});
                continue;
            }
            // Spacing goes between shown children only, never before the first.
            if (!first)
                along += m_spacing;
            first = false;
            if (*m_axis == Axis::vertical) {
                const double x = alignedOffset(m_alignment.horizontal, frame.width, size.width);
                child.element().place(child, {x, along, size.width, size.height});
                along += size.height;
            } else {
                const double y = alignedOffset(m_alignment.vertical, frame.height, size.height);
                child.element().place(child, {along, y, size.width, size.height});
                along += size.width;
            }
        }
    }

private:
    bool vertical() const { return m_axis == Axis::vertical; }
    std::optional<double> along(ProposedViewSize p) const { return vertical() ? p.height : p.width; }
    std::optional<double> across(ProposedViewSize p) const { return vertical() ? p.width : p.height; }
    double along(CGSize s) const { return vertical() ? s.height : s.width; }
    ProposedViewSize make(std::optional<double> alongLength, std::optional<double> acrossLength) const
    {
        return vertical() ? ProposedViewSize{acrossLength, alongLength} : ProposedViewSize{alongLength, acrossLength};
    }
    // Spacers are sized here without asking them: along the axis they take the offer or their
    // minimum, whichever is larger, and across they take zero, so a spacer never widens the stack
    // across.
    CGSize measure(Node& child, std::optional<double> alongLength, std::optional<double> acrossLength) const
    {
        if (auto minLength = child.element().spacerMinLength()) {
            const double length = std::max(*minLength, alongLength.value_or(0));
            return vertical() ? CGSize{0, length} : CGSize{length, 0};
        }
        return child.measure(make(alongLength, acrossLength));
    }

    std::vector<CGSize> layout(Node& node, ProposedViewSize proposal) const
    {
        auto& children = node.children();
        std::vector<CGSize> sizes(children.size(), CGSize{0, 0});
        if (!m_axis) {
            for (std::size_t i = 0; i < children.size(); ++i)
                sizes[i] = children[i]->measure(proposal);
            return sizes;
        }
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < children.size(); ++i)
            if (!children[i]->element().isEmpty())
                shown.push_back(i);
        const auto acrossLength = across(proposal);
        const auto alongLength = along(proposal);
        if (!alongLength) {
            // With no length along the axis, each child takes its ideal length and spacers fall to
            // their minimum.
            for (auto i : shown)
                sizes[i] = measure(*children[i], std::nullopt, acrossLength);
            return sizes;
        }
        // The least flexible children choose first, each from an equal share of what is left;
        // spacers, the most flexible, keep their minimum for now and take what is left at the end.
        std::vector<std::size_t> spacers, others;
        double reserved = 0;
        for (auto i : shown) {
            if (auto minLength = children[i]->element().spacerMinLength()) {
                spacers.push_back(i);
                reserved += *minLength;
            } else {
                others.push_back(i);
            }
        }
        std::vector<double> flexibility(children.size(), 0);
        for (auto i : others)
            flexibility[i] = along(measure(*children[i], kUnbounded, acrossLength)) - along(measure(*children[i], 0.0, acrossLength));
        // Stable, so equally flexible children keep their order.
        std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });
        // Example: 300 points, three shown children, spacing 8 and one spacer of minimum 0 leave
        // 300 - 16 - 0 = 284 for the two others.
        double remaining = *alongLength - m_spacing * (shown.empty() ? 0 : static_cast<double>(shown.size() - 1)) - reserved;
        std::size_t left = others.size();
        for (auto i : others) {
            // In that example the first of the two gets 142; if it takes 40, the second is offered
            // 244. Clamping at 0 keeps an overfull stack from proposing a negative length.
            const double share = std::max(0.0, remaining / static_cast<double>(left));
            sizes[i] = measure(*children[i], share, acrossLength);
            remaining -= along(sizes[i]);
            --left;
        }
        // Spacers get back their reserved minimum plus what the others left, shared in turn: with
        // 50 left and two spacers of minimum 0, each is offered 25.
        remaining += reserved;
        left = spacers.size();
        for (auto i : spacers) {
            sizes[i] = measure(*children[i], std::max(0.0, remaining / static_cast<double>(left)), acrossLength);
            remaining -= along(sizes[i]);
            --left;
        }
        return sizes;
    }

    CGSize total(Node& node, const std::vector<CGSize>& sizes) const
    {
        // Along the axis the lengths add up, plus one spacing for each gap between shown children;
        // across, the largest wins. Two 20-high children in a column with spacing 8 total 48.
        double width = 0, height = 0;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (m_axis && node.child(i).element().isEmpty())
                continue;
            ++shown;
            if (!m_axis) {
                width = std::max(width, sizes[i].width);
                height = std::max(height, sizes[i].height);
            } else if (vertical()) {
                width = std::max(width, sizes[i].width);
                height += sizes[i].height;
            } else {
                width += sizes[i].width;
                height = std::max(height, sizes[i].height);
            }
        }
        const double gaps = (m_axis && shown > 1) ? m_spacing * static_cast<double>(shown - 1) : 0;
        // For an overlapping stack vertical() is false and gaps is 0, so this gives the largest
        // width and height.
        return vertical() ? CGSize{width, height + gaps} : CGSize{width + (m_axis ? gaps : 0), height};
    }

    std::optional<Axis> m_axis;
    Alignment m_alignment;
    double m_spacing;
    std::vector<AnyView> m_children;
};

} // namespace

// The element keeps the children; an open spacing becomes kDefaultSpacing in the constructor.
ElementPtr makeStack(std::optional<Axis> axis, Alignment alignment, std::optional<double> spacing, std::vector<AnyView> children)
{
    return std::make_shared<StackElement>(axis, alignment, spacing, std::move(children));
}

} // namespace swiftui::detail
