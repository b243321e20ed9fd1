/*
 * Provides the vertical scroll element behind ScrollView and, through detail::makeScroll, behind
 * List with a background colour. The element holds one child. It measures that child with the
 * height left open, sets the result as the UIScrollView's content size, centres the child
 * horizontally when it is narrower, and places it at the top.
 */
#include "platform/swiftui/ScrollView.h"

#include <algorithm>

#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UIScrollView.h"

namespace swiftui {

namespace {

class ScrollElement final : public detail::Element {
public:
    ScrollElement(AnyView content, std::optional<UIColor> background)
        : m_content(std::move(content)), m_background(background) {}
    uikit::UIViewPtr makeView(detail::Node&) const override { return uikit::UIScrollView::make(); }
    void update(detail::Node& node) const override
    {
        if (m_background)
            node.view().setBackgroundColor(*m_background);
        node.setChildren({m_content});
    }
    CGSize sizeThatFits(detail::Node& node, ProposedViewSize proposal) const override
    {
        // When both axes are proposed, that size is taken as it is and the content is not
        // measured.
        if (proposal.width && proposal.height)
            return {*proposal.width, *proposal.height};
        const CGSize content = measure(node, proposal);
        // An open axis takes the content's measured length, so a scroll view offered {320, open}
        // with 300×900 content reports 320×900.
        return {proposal.width.value_or(content.width), proposal.height.value_or(content.height)};
    }
    void place(detail::Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        const CGSize content = measure(node, ProposedViewSize::of(frame.size()));
        auto& scroll = static_cast<uikit::UIScrollView&>(node.view());
        // The content size is written only when it changes.
        if (scroll.contentSize() != content)
            scroll.setContentSize(content);
        // Content narrower than the frame is centred: a frame 375 wide with 343-wide content gives
        // x = 16. Wider content starts at 0.
        const double x = std::max(0.0, (frame.width - content.width) / 2);
        node.child(0).element().place(node.child(0), {x, 0, content.width, content.height});
    }

private:
    CGSize measure(detail::Node& node, ProposedViewSize proposal) const
    {
        // The height is always cleared, so the child reports its full ideal height. This element
        // scrolls vertically only.
        proposal.height.reset();
        return node.child(0).measure(proposal);
    }
    AnyView m_content;
    std::optional<UIColor> m_background;
};

} // namespace

detail::ElementPtr ScrollView::element() const
{
    // A plain ScrollView keeps its view's background as it is.
    return std::make_shared<ScrollElement>(m_content, std::nullopt);
}

detail::ElementPtr detail::makeScroll(AnyView content, std::optional<UIColor> background)
{
    return std::make_shared<ScrollElement>(std::move(content), background);
}

} // namespace swiftui
