#pragma once
// Inside the framework: the host keeps the displayed tree as nodes, one per place. A node holds
// the element last given to it, the environment in force there, the slots of its view's fields,
// its UIView and its children. Children are matched by key (ForEach) or position and kept while
// the new element is of the same kind, so that state and views survive evaluations; a node that
// goes takes its view out of the window. Main thread only; the host owns the root node.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/Environment.h"
#include "platform/swiftui/View.h"
#include "platform/swiftui/detail/Element.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {
class UIViewController;
}

namespace swiftui::detail {

class Host;

class Node {
public:
    Node(Host& host, Node* parent, ElementPtr element, EnvironmentValues environment, std::optional<std::string> key);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Host& host() const { return m_host; }
    Node* parent() const { return m_parent; }
    const Element& element() const { return *m_element; }
    const EnvironmentValues& environment() const { return m_environment; }
    uikit::UIView& view() const { return *m_view; }
    const uikit::UIViewPtr& viewPtr() const { return m_view; }
    std::vector<std::unique_ptr<Node>>& children() { return m_children; }
    Node& child(std::size_t index) { return *m_children.at(index); }

    // Reconciles the children with `views` (in the environment given) and updates each.
    void setChildren(const std::vector<AnyView>& views, const EnvironmentValues& environment);
    void setChildren(const std::vector<AnyView>& views) { setChildren(views, m_environment); }
    // Brings this node up to a new element of the same kind.
    void update(ElementPtr element, EnvironmentValues environment);

    // The size the element chooses for `proposal`, remembered for the rest of the layout pass.
    CGSize measure(ProposedViewSize proposal);

    // Sets the view's place, through the environment's animation once the view has been placed.
    void setFrame(CGRect frame);
    // Runs a change of the view's look through the environment's animation.
    void animate(const std::function<void()>& change);

    // Fields' storage and an element's own data.
    std::vector<std::shared_ptr<void>> slots;
    std::shared_ptr<void> data;
    const std::optional<std::string>& key() const { return m_key; }

private:
    Host& m_host;
    Node* m_parent;
    ElementPtr m_element;
    EnvironmentValues m_environment;
    std::optional<std::string> m_key;
    uikit::UIViewPtr m_view;
    std::vector<std::unique_ptr<Node>> m_children;
    bool m_placed = false;
    std::vector<std::pair<ProposedViewSize, CGSize>> m_measured;
    int m_measuredPass = -1;
};

// Evaluates a root view into nodes, lays it out in a container view and evaluates again, once,
// on the next turn of the main loop after anything it shows changed.
class Host : public std::enable_shared_from_this<Host> {
public:
    Host(uikit::UIView& container, AnyView root, EnvironmentValues environment);
    ~Host();

    void setRoot(AnyView root);
    // Evaluates the whole tree now and lays it out in the container's bounds.
    void update();
    void layout();
    // Asks for update() on the next turn of the main loop (any number of calls: one update).
    void setNeedsUpdate();
    std::function<void()> invalidator();

    Node* root() const { return m_root.get(); }
    uikit::UIView& container() const { return m_container; }
    // The screen that presents this host's sheets: the top of the window's presentation chain.
    std::shared_ptr<uikit::UIViewController> presenter() const;

    // Work that must wait until the tree is evaluated and laid out (appearance, presentation).
    void afterUpdate(std::function<void()> work) { m_after.push_back(std::move(work)); }
    // Measurements hold for one pass: each update and layout starts a new one.
    int pass() const { return m_pass; }
    // How many times the tree was evaluated (for tests and diagnostics).
    int updateCount() const { return m_updates; }

private:
    void runAfterUpdate();

    uikit::UIView& m_container;
    AnyView m_rootView;
    EnvironmentValues m_environment;
    std::unique_ptr<Node> m_root;
    std::vector<std::function<void()>> m_after;
    bool m_updatePosted = false;
    bool m_inUpdate = false;
    int m_updates = 0;
    int m_pass = 0;
};

// Alignment helpers shared by the layouts.
double alignedOffset(HorizontalAlignment alignment, double room, double length);
double alignedOffset(VerticalAlignment alignment, double room, double length);
CGRect aligned(Alignment alignment, CGRect box, CGSize size);

} // namespace swiftui::detail
