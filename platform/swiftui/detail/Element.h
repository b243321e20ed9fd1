#pragma once
// Inside the framework: an element is the resolved, immutable description of one place in the
// tree (a text, a stack, a padding, a user's view with its body). A node (Node.h) is that place
// as the host keeps it between evaluations: its state, its UIView and its children. An element
// updates its node (reconciling the node's children and setting the view's properties), measures
// it for a proposal and places it. Main thread only.

#include <cstddef>
#include <memory>
#include <typeindex>

#include "platform/swiftui/Geometry.h"
#include "platform/uikit/interface/UIView.h"

namespace swiftui::detail {

class Node;

class Element {
public:
    virtual ~Element() = default;

    // Two elements of one kind at one place share the node (its state and its view).
    virtual std::type_index kind() const { return typeid(*this); }
    // The node's view, made once when the node is made.
    virtual uikit::UIViewPtr makeView(Node& node) const;
    // Where the children's views go (the node's view by default).
    virtual uikit::UIView& containerView(Node& node) const;
    // Brings the node up to this element: its children and its view's look.
    virtual void update(Node& node) const;
    // The size the view chooses for a proposal.
    virtual CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const;
    // Places the node at `frame` (in its parent's container) and its children inside.
    virtual void place(Node& node, CGRect frame) const;
    // An empty view takes no room and no spacing in a stack.
    virtual bool isEmpty() const { return false; }
    // A spacer's shortest length; none for every other view.
    virtual std::optional<double> spacerMinLength() const { return std::nullopt; }
};

using ElementPtr = std::shared_ptr<const Element>;

} // namespace swiftui::detail
