/*
 * Gives the default element behaviour: a plain UIView that measures as its first child or else
 * fills the proposal, with every child placed over the whole bounds. Composites keep their body as
 * child 0 and keep the collected copy in node.data. PropertyCollector keeps a thread-local chain
 * of collectors, restored when each one is destroyed. A DynamicProperty that notes itself joins
 * only the innermost collector, and only if its address lies within that collector's copy.
 */
#include "platform/swiftui/detail/Element.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/swiftui/detail/Composite.h"
#include "platform/swiftui/detail/Node.h"

namespace swiftui::detail {

uikit::UIViewPtr Element::makeView(Node&) const
{
    return uikit::UIView::make();
}

uikit::UIView& Element::containerView(Node& node) const
{
    return node.view();
}

void Element::update(Node&) const {}

CGSize Element::sizeThatFits(Node& node, ProposedViewSize proposal) const
{
    if (!node.children().empty())
        return node.child(0).measure(proposal);
    // With no children an open axis counts as zero: a proposal of {none, 50} gives {0, 50}.
    return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

void Element::place(Node& node, CGRect frame) const
{
    node.setFrame(frame);
    for (auto& child : node.children())
        child->element().place(*child, {0, 0, frame.width, frame.height});
}

CGSize CompositeBase::sizeThatFits(Node& node, ProposedViewSize proposal) const
{
    return node.child(0).measure(proposal);
}

void CompositeBase::place(Node& node, CGRect frame) const
{
    node.setFrame(frame);
    node.child(0).element().place(node.child(0), {0, 0, frame.width, frame.height});
}

void CompositeBase::attachAll(Node& node, const std::vector<DynamicProperty*>& properties)
{
    for (std::size_t i = 0; i < properties.size(); ++i)
        properties[i]->attach(node, i);
}

void CompositeBase::updateBody(Node& node, const AnyView& body)
{
    // A body is always exactly one child, which the composite's measure and place rely on through
    // child(0).
    node.setChildren({body});
}

void CompositeBase::keep(Node& node, std::shared_ptr<void> value)
{
    node.data = std::move(value);
}

namespace {
thread_local PropertyCollector* t_collector = nullptr;
}

PropertyCollector::PropertyCollector(const void* begin, std::size_t size)
    : m_begin(static_cast<const char*>(begin)), m_end(m_begin + size), m_outer(t_collector)
{
    t_collector = this;
}

PropertyCollector::~PropertyCollector()
{
    t_collector = m_outer;
}

void PropertyCollector::note(DynamicProperty* property)
{
    const auto* at = reinterpret_cast<const char*>(property);
    // Only properties lying inside the copy being collected count, so a State held elsewhere is
    // never tied to this node's slots.
    if (t_collector && at >= t_collector->m_begin && at < t_collector->m_end)
        t_collector->m_properties.push_back(property);
}

} // namespace swiftui::detail
