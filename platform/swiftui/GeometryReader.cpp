/*
 * Gives a GeometryReader its element, which takes all the room proposed (10 points on an open
 * axis) and builds its content from the frame it is placed in.
 */
#include "platform/swiftui/GeometryReader.h"

#include "platform/swiftui/detail/Node.h"

namespace swiftui {

namespace {

constexpr double kOpenLength = 10;

class GeometryElement final : public detail::Element {
public:
    explicit GeometryElement(std::function<AnyView(GeometryProxy)> content) : m_content(std::move(content)) {}
    // Each axis takes the proposal if one is given, and 10 if it is left open.
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        return {proposal.width.value_or(kOpenLength), proposal.height.value_or(kOpenLength)};
    }
    // The content depends on the size, so it is evaluated when the size is known.
    void place(detail::Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // The content closure runs again at every placement, and its result replaces the single
        // child.
        node.setChildren({m_content(GeometryProxy{frame.size()})});
        auto& child = node.child(0);
        const CGSize size = child.measure(ProposedViewSize::of(frame.size()));
        // The child is placed at the node's top leading corner at its own measured size, which can
        // be smaller than the frame.
        child.element().place(child, {0, 0, size.width, size.height});
    }

private:
    std::function<AnyView(GeometryProxy)> m_content;
};

} // namespace

detail::ElementPtr GeometryReader::element() const
{
    return std::make_shared<GeometryElement>(m_content);
}

} // namespace swiftui
