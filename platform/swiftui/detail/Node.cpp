/*
 * Builds and keeps the tree that Node.h describes. Host::update evaluates the root view into
 * nodes; each Node::update hands the work to its element, which reconciles its children through
 * setChildren, and then Host::layout measures and places everything from the root down.
 * Measurements are cached per host pass, and each update and each layout starts a new pass.
 * setNeedsUpdate folds any number of requests into one run-loop callback, and afterUpdate work
 * runs only once evaluation and layout are done. A node makes its view in its constructor and
 * removes it in its destructor, so views come and go with their nodes.
 */
#include "platform/swiftui/detail/Node.h"

#include <algorithm>
#include <map>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"

namespace swiftui::detail {

namespace {

uikit::UIViewAnimationOptions curveOf(Animation::Curve curve)
{
    // Linear maps to linear; every other curve becomes ease-in-out.
    return curve == Animation::Curve::linear ? uikit::UIViewAnimationOptions::curveLinear : uikit::UIViewAnimationOptions::curveEaseInOut;
}

} // namespace

Node::Node(Host& host, Node* parent, ElementPtr element, EnvironmentValues environment, std::optional<std::string> key)
    : m_host(host), m_parent(parent), m_element(std::move(element)), m_environment(std::move(environment)), m_key(std::move(key))
{
    // Runs before any update, so makeView cannot rely on children or on update having run.
    m_view = m_element->makeView(*this);
}

Node::~Node()
{
    // Children first, so that each takes its own view out before this one goes.
    m_children.clear();
    // m_view is null when makeView returned no view.
    if (m_view)
        m_view->removeFromSuperview();
}

CGSize Node::measure(ProposedViewSize proposal)
{
    // m_measuredPass starts at -1, so the first call always clears. The cache is a list searched
    // linearly: if a layout asks twice with the same proposal in one pass, sizeThatFits runs once.
    if (m_measuredPass != m_host.pass()) {
        m_measured.clear();
        m_measuredPass = m_host.pass();
    }
    for (const auto& [asked, size] : m_measured)
        if (asked == proposal)
            return size;
    const CGSize size = m_element->sizeThatFits(*this, proposal);
    m_measured.emplace_back(proposal, size);
    return size;
}

void Node::update(ElementPtr element, EnvironmentValues environment)
{
    // A new element may size itself differently even within the same pass.
    m_measured.clear();
    m_element = std::move(element);
    m_environment = std::move(environment);
    m_element->update(*this);
}

void Node::setChildren(const std::vector<AnyView>& views, const EnvironmentValues& environment)
{
    std::vector<std::unique_ptr<Node>> old = std::move(m_children);
    // With duplicate keys, emplace keeps only the first index. The later duplicates never match
    // and are destroyed.
    std::map<std::string, std::size_t> byKey;
    for (std::size_t i = 0; i < old.size(); ++i)
        if (old[i] && old[i]->m_key)
            byKey.emplace(*old[i]->m_key, i);

    m_children.clear();
    m_children.reserve(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        const AnyView& view = views[i];
        std::unique_ptr<Node>* match = nullptr;
        // A keyed view matches the old child with that key wherever it stood. An unkeyed view
        // matches only an unkeyed old child at the same index.
        if (view.key()) {
            if (auto found = byKey.find(*view.key()); found != byKey.end())
                match = &old[found->second];
        } else if (i < old.size() && old[i] && !old[i]->m_key) {
            match = &old[i];
        }
        std::unique_ptr<Node> node;
        // A node is reused only when the element kind matches. Moving it out leaves null in old,
        // so a second view with the same key cannot take it again and gets a new node.
        if (match && *match && (*match)->m_element->kind() == view.element()->kind())
            node = std::move(*match);
        else
            node = std::make_unique<Node>(m_host, this, view.element(), environment, view.key());
        m_children.push_back(std::move(node));
    }
    // What was not taken over goes now, with its views.
    old.clear();

    // Runs after old.clear(), so the views of dropped nodes are already gone. Then each child view
    // is inserted at its index wherever the container's subview at that index differs.
    auto& container = m_element->containerView(*this);
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        auto& childView = m_children[i]->m_view;
        const auto& subviews = container.subviews();
        if (i >= subviews.size() || subviews[i] != childView)
            container.insertSubview(childView, i);
    }
    // Each child, new or reused, is updated exactly once per call, and only after its view is in
    // the container.
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->update(views[i].element(), environment);
}

void Node::setFrame(CGRect frame)
{
    // The first placement never animates; later ones animate when the environment carries an
    // animation.
    const bool animates = m_placed && m_environment.animation;
    m_placed = true;
    // Sets bounds and centre rather than frame, and only the values that changed. A frame of {10,
    // 20, 100, 50} gives bounds {0, 0, 100, 50} and centre (60, 45).
    auto apply = [&] {
        const CGSize size{frame.width, frame.height};
        if (m_view->bounds().size() != size)
            m_view->setBounds({0, 0, size.width, size.height});
        const CGPoint center{frame.x + frame.width / 2, frame.y + frame.height / 2};
        if (m_view->center() != center)
            m_view->setCenter(center);
    };
    if (animates)
        uikit::UIView::animate(m_environment.animation->duration, 0, curveOf(m_environment.animation->curve), apply);
    else
        apply();
}

void Node::animate(const std::function<void()>& change)
{
    if (m_placed && m_environment.animation)
        uikit::UIView::animate(m_environment.animation->duration, 0, curveOf(m_environment.animation->curve), change);
    else
        change();
}

std::shared_ptr<void>& slotAt(Node& node, std::size_t slot)
{
    // Grows slots so that index slot exists; new entries are empty. With two slots, asking for
    // slot 4 resizes to five.
    if (node.slots.size() <= slot)
        node.slots.resize(slot + 1);
    return node.slots[slot];
}

std::function<void()> invalidator(Node& node)
{
    return node.host().invalidator();
}

const EnvironmentValues& environmentOf(Node& node)
{
    return node.environment();
}

Host::Host(uikit::UIView& container, AnyView root, EnvironmentValues environment)
    : m_container(container), m_rootView(std::move(root)), m_environment(std::move(environment))
{
}

Host::~Host()
{
    m_root.reset();
}

void Host::setRoot(AnyView root)
{
    m_rootView = std::move(root);
    setNeedsUpdate();
}

std::function<void()> Host::invalidator()
{
    // Holds only a weak reference, so calling it after the host is gone does nothing.
    return [weak = weak_from_this()] {
        if (auto host = weak.lock())
            host->setNeedsUpdate();
    };
}

void Host::setNeedsUpdate()
{
    // States and observed objects belong to the main thread; a change from elsewhere is a fault.
    foundation::DispatchQueue::main()->assertCurrent();
    // m_updatePosted stays set until the posted block runs. It is cleared before update, so a
    // change made during that update posts another one. weak_from_this only locks when the host is
    // owned by a shared_ptr.
    if (m_updatePosted)
        return;
    m_updatePosted = true;
    foundation::RunLoop::main().perform([weak = weak_from_this()] {
        if (auto host = weak.lock()) {
            host->m_updatePosted = false;
            host->update();
        }
    });
}

void Host::update()
{
    foundation::DispatchQueue::main()->assertCurrent();
    // A nested call during an update is ignored.
    if (m_inUpdate)
        return;
    m_inUpdate = true;
    ++m_updates;
    ++m_pass;
    // The root node is reused while its kind matches. Otherwise a new root replaces it; the old
    // node is destroyed on assignment, which removes its view, and the new view is added.
    if (m_root && m_root->element().kind() == m_rootView.element()->kind()) {
        m_root->update(m_rootView.element(), m_environment);
    } else {
        m_root = std::make_unique<Node>(*this, nullptr, m_rootView.element(), m_environment, std::nullopt);
        m_container.addSubview(m_root->viewPtr());
        m_root->update(m_rootView.element(), m_environment);
    }
    // m_inUpdate is cleared before the deferred work runs, so that work may start an update of its
    // own.
    layout();
    m_inUpdate = false;
    runAfterUpdate();
}

void Host::layout()
{
    if (!m_root)
        return;
    // A fresh pass, so sizes cached during evaluation are not reused for layout. The root is
    // offered the container's bounds and centred in them.
    ++m_pass;
    const CGRect bounds = m_container.bounds();
    const CGSize size = m_root->measure(ProposedViewSize::of(bounds.size()));
    m_root->element().place(*m_root, aligned(Alignment::center(), {0, 0, bounds.width, bounds.height}, size));
    runAfterUpdate();
}

void Host::runAfterUpdate()
{
    // The queue is moved out before it runs, so an item may add more work, and that work runs in
    // the same call.
    while (!m_after.empty()) {
        auto work = std::move(m_after);
        m_after.clear();
        for (auto& item : work)
            item();
    }
}

std::shared_ptr<uikit::UIViewController> Host::presenter() const
{
    // Returns null when the container is not in a window. Otherwise it follows
    // presentedViewController from the root controller to the last screen in the chain.
    auto window = m_container.window();
    if (!window)
        return nullptr;
    auto top = window->rootViewController();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

double alignedOffset(HorizontalAlignment alignment, double room, double length)
{
    switch (alignment) {
    case HorizontalAlignment::leading: return 0;
    // With room 100 and length 40, centre gives 30 and trailing gives 60. A length larger than the
    // room gives a negative offset: length 120 centred gives -10.
    case HorizontalAlignment::center: return (room - length) / 2;
    case HorizontalAlignment::trailing: return room - length;
    }
    return 0;
}

double alignedOffset(VerticalAlignment alignment, double room, double length)
{
    switch (alignment) {
    case VerticalAlignment::top: return 0;
    case VerticalAlignment::center: return (room - length) / 2;
    case VerticalAlignment::bottom: return room - length;
    }
    return 0;
}

CGRect aligned(Alignment alignment, CGRect box, CGSize size)
{
    // Keeps size unchanged and only offsets the origin inside box.
    return {box.x + alignedOffset(alignment.horizontal, box.width, size.width),
        box.y + alignedOffset(alignment.vertical, box.height, size.height), size.width, size.height};
}

} // namespace swiftui::detail
