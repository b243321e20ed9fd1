/*
 * Makes the spacer's element: a view that takes no touches and reports its minimum length, by
 * which stacks tell it apart and size it themselves.
 */
#include "platform/swiftui/Spacer.h"

#include <algorithm>

#include "platform/swiftui/detail/Node.h"

namespace swiftui {

namespace {

class SpacerElement final : public detail::Element {
public:
    explicit SpacerElement(double minLength) : m_minLength(minLength) {}
    std::optional<double> spacerMinLength() const override { return m_minLength; }
    void update(detail::Node& node) const override { node.view().setUserInteractionEnabled(false); }
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        // Measured outside a stack, it takes what is offered but at least its minimum; an open
        // axis counts as 0.
        return {std::max(m_minLength, proposal.width.value_or(0)), std::max(m_minLength, proposal.height.value_or(0))};
    }

private:
    double m_minLength;
};

} // namespace

detail::ElementPtr Spacer::element() const
{
    return std::make_shared<SpacerElement>(m_minLength);
}

} // namespace swiftui
