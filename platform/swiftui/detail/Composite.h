#pragma once
// Inside the framework: the element of a view of one's own (or of a modifier of one's own). At
// each evaluation it copies the view value while collecting its State, ObservedObject and
// Environment fields in declaration order (those that lie in the value itself), ties each to its slot at the node, and evaluates the
// copy's body into the node's one child. The copy stays with the node until the next evaluation.

#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "platform/swiftui/State.h"
#include "platform/swiftui/View.h"
#include "platform/swiftui/detail/Element.h"

namespace swiftui::detail {

// Shared by every composite: the node's one child is `body`.
class CompositeBase : public Element {
public:
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override;
    void place(Node& node, CGRect frame) const override;

protected:
    static void attachAll(Node& node, const std::vector<DynamicProperty*>& properties);
    // A copy of `value` kept for the node, its fields tied to the node's slots.
    template <class T>
    static std::shared_ptr<std::optional<T>> collect(Node& node, const T& value)
    {
        auto copy = std::make_shared<std::optional<T>>();
        std::vector<DynamicProperty*> properties;
        {
            PropertyCollector collector(copy.get(), sizeof(std::optional<T>));
            copy->emplace(value);
            properties = collector.take();
        }
        attachAll(node, properties);
        return copy;
    }
    static void updateBody(Node& node, const AnyView& body);
    static void keep(Node& node, std::shared_ptr<void> value);
};

template <class V>
class CompositeElement final : public CompositeBase {
public:
    explicit CompositeElement(V value) : m_value(std::move(value)) {}
    std::type_index kind() const override { return typeid(V); }
    void update(Node& node) const override
    {
        auto copy = collect(node, m_value);
        updateBody(node, (*copy)->body());
        keep(node, copy);
    }

private:
    V m_value;
};

template <class M>
class ModifierCompositeElement final : public CompositeBase {
public:
    ModifierCompositeElement(M modifier, AnyView content) : m_modifier(std::move(modifier)), m_content(std::move(content)) {}
    std::type_index kind() const override { return typeid(M); }
    void update(Node& node) const override
    {
        auto copy = collect(node, m_modifier);
        updateBody(node, (*copy)->body(m_content));
        keep(node, copy);
    }

private:
    M m_modifier;
    AnyView m_content;
};

template <class V>
ElementPtr makeComposite(const V& view)
{
    return std::make_shared<CompositeElement<V>>(view);
}

template <class M>
ElementPtr makeModifierComposite(const M& modifier, AnyView content)
{
    return std::make_shared<ModifierCompositeElement<M>>(modifier, std::move(content));
}

} // namespace swiftui::detail
