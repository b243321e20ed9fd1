/*
 * A solid-colour element. Its view's background is the given colour, else the environment's
 * foreground colour, else black. It takes whatever size is proposed and sets its layer's corner
 * radius when placed.
 */
#include "platform/swiftui/detail/Fill.h"

#include "platform/swiftui/detail/Node.h"

namespace swiftui::detail {

namespace {

// The length used on an open axis: a proposal of {none, 30} yields 10 by 30.
constexpr double kOpenLength = 10;

class FillElement final : public Element {
public:
    FillElement(std::optional<UIColor> color, ClipShape shape) : m_color(color), m_shape(shape) {}
    void update(Node& node) const override
    {
        const UIColor color = m_color.value_or(node.environment().foregroundColor.value_or(UIColor::black()));
        // Only a real change is animated, so an evaluation with the same colour starts no
        // animation.
        if (node.view().backgroundColor() != color)
            node.animate([&] { node.view().setBackgroundColor(color); });
        // A fill never takes touches, so taps pass to the views behind it.
        node.view().setUserInteractionEnabled(false);
    }
    CGSize sizeThatFits(Node&, ProposedViewSize proposal) const override
    {
        return {proposal.width.value_or(kOpenLength), proposal.height.value_or(kOpenLength)};
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        if (node.view().layer().cornerRadius() != m_shape.cornerRadius)
            node.view().layer().setCornerRadius(m_shape.cornerRadius);
    }

private:
    std::optional<UIColor> m_color;
    ClipShape m_shape;
};

} // namespace

ElementPtr makeFill(std::optional<UIColor> color, ClipShape shape)
{
    return std::make_shared<FillElement>(color, shape);
}

} // namespace swiftui::detail
