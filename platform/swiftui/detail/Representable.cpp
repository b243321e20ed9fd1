/*
 * Non-template support for the representable wrappers. A representable takes all the space
 * proposed, with 0 for an unspecified side, and each dynamic property is attached to the node
 * using its index as its slot.
 */
#include "platform/swiftui/UIViewControllerRepresentable.h"
#include "platform/swiftui/detail/Node.h"

namespace swiftui::detail {

CGSize RepresentableBase::sizeThatFits(Node&, ProposedViewSize proposal) const
{
    return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

void RepresentableBase::attach(Node& node, const std::vector<DynamicProperty*>& properties)
{
    for (std::size_t i = 0; i < properties.size(); ++i)
        properties[i]->attach(node, i);
}

const EnvironmentValues& RepresentableBase::environment(Node& node)
{
    return node.environment();
}

std::shared_ptr<void>& RepresentableBase::data(Node& node)
{
    return node.data;
}

} // namespace swiftui::detail
