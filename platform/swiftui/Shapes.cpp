/*
 * Colours and shapes all become one fill element that paints its node's view background and takes
 * the room offered; the spacer becomes an element that stacks recognise by its minimum length. The
 * fill colour is the view's own, else the environment's foreground colour, else black. The corner
 * radius is set on each placement because a circle's radius depends on the frame. The fill methods
 * return a copy with the colour set and leave the original unchanged.
 */
#include "platform/swiftui/Shapes.h"

#include <algorithm>

#include "platform/swiftui/detail/Node.h"

namespace swiftui {

namespace {

constexpr double kOpenLength = 10;

class FillElement final : public detail::Element {
public:
    FillElement(std::optional<UIColor> color, ClipShape shape) : m_color(color), m_shape(shape) {}
    void update(detail::Node& node) const override
    {
        const UIColor color = m_color.value_or(node.environment().foregroundColor.value_or(UIColor::black()));
        // Compared first so an unchanged colour starts no animation.
        if (node.view().backgroundColor() != color)
            node.animate([&] { node.view().setBackgroundColor(color); });
        node.view().setUserInteractionEnabled(false);
    }
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        // An open axis gets 10 points: a proposal of {open, 50} gives 10 by 50.
        return {proposal.width.value_or(kOpenLength), proposal.height.value_or(kOpenLength)};
    }
    void place(detail::Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // A circle takes half the shorter side: a 40 by 60 frame gives radius 20.
        const double radius = m_shape.circle ? std::min(frame.width, frame.height) / 2 : m_shape.cornerRadius;
        if (node.view().layer().cornerRadius() != radius)
            node.view().layer().setCornerRadius(radius);
    }

private:
    std::optional<UIColor> m_color;
    ClipShape m_shape;
};

class SpacerElement final : public detail::Element {
public:
    explicit SpacerElement(double minLength) : m_minLength(minLength) {}
    std::optional<double> spacerMinLength() const override { return m_minLength; }
    void update(detail::Node& node) const override { node.view().setUserInteractionEnabled(false); }
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        // Alone, the spacer fills what is offered but never goes below its minimum: {100, open}
        // with minimum 8 gives 100 by 8.
        return {std::max(m_minLength, proposal.width.value_or(0)), std::max(m_minLength, proposal.height.value_or(0))};
    }

private:
    double m_minLength;
};

} // namespace

detail::ElementPtr Color::element() const
{
    return std::make_shared<FillElement>(m_color, ClipShape{});
}

detail::ElementPtr Shape::element() const
{
    return std::make_shared<FillElement>(m_fill, m_clip);
}

Rectangle Rectangle::fill(UIColor color) const
{
    Rectangle shape = *this;
    shape.m_fill = color;
    return shape;
}

RoundedRectangle RoundedRectangle::fill(UIColor color) const
{
    RoundedRectangle shape = *this;
    shape.m_fill = color;
    return shape;
}

Circle Circle::fill(UIColor color) const
{
    Circle shape = *this;
    shape.m_fill = color;
    return shape;
}

detail::ElementPtr Spacer::element() const
{
    return std::make_shared<SpacerElement>(m_minLength);
}

} // namespace swiftui
