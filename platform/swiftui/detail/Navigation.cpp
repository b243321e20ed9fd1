// The navigation container and the bar modifiers: a NavigationView node owns a navigation
// controller whose root screen shows the content; the title and items that the content sets are
// gathered while the content is evaluated and then shown in the bar.

#include "platform/swiftui/NavigationView.h"
#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UINavigationController.h"

namespace swiftui {

namespace detail {
namespace {

// Per-node state of a navigation container, held in node.data. title, leading and trailing are
// cleared at the start of each update, refilled by the TitleElement and ItemsElement nodes below
// while the children update, and then copied into the root screen's navigation item.
struct NavigationData {
    std::shared_ptr<uikit::UIViewController> root;
    std::shared_ptr<uikit::UINavigationController> navigation;
    std::optional<std::string> title;
    uikit::UIViewPtr leading, trailing;
};

class NavigationElement final : public Element {
public:
    explicit NavigationElement(AnyView content) : m_content(std::move(content)) {}
    // Stores the data in node.data before returning, so containerView and navigation() can find
    // it. The node's own view is the navigation controller's view, while the content goes into the
    // root screen's view.
    uikit::UIViewPtr makeView(Node& node) const override
    {
        auto data = std::make_shared<NavigationData>();
        data->root = std::make_shared<uikit::UIViewController>();
        data->navigation = uikit::UINavigationController::make(data->root);
        node.data = data;
        return data->navigation->view();
    }
    uikit::UIView& containerView(Node& node) const override { return *navigation(node).root->view(); }
    void update(Node& node) const override
    {
        auto& data = navigation(node);
        // The clearing must come before setChildren: descendants write into data during their
        // updates, so a title or item that nothing sets in this evaluation disappears rather than
        // lingering from the last one.
        data.title.reset();
        data.leading.reset();
        data.trailing.reset();
        node.setChildren({m_content});
        // The bar is touched only where it differs from what was gathered, so an unchanged title
        // or item is not set again.
        auto& item = data.root->navigationItem();
        if (item.title() != data.title)
            item.setTitle(data.title);
        // True when the bar already shows view: either a button whose custom view is that same
        // view, or no button and no view. Otherwise a new button is made around the view, or the
        // button is removed.
        auto shows = [](const uikit::UIBarButtonItemPtr& shown, const uikit::UIViewPtr& view) {
            return shown ? shown->customView() == view : view == nullptr;
        };
        if (!shows(item.leftBarButtonItem(), data.leading))
            item.setLeftBarButtonItem(data.leading ? uikit::UIBarButtonItem::make(data.leading) : nullptr);
        if (!shows(item.rightBarButtonItem(), data.trailing))
            item.setRightBarButtonItem(data.trailing ? uikit::UIBarButtonItem::make(data.trailing) : nullptr);
        // Called on every update, whether or not anything above changed.
        data.navigation->navigationItemChanged();
    }
    CGSize sizeThatFits(Node&, ProposedViewSize proposal) const override
    {
        // Takes all the space proposed; an unspecified side becomes 0.
        return {proposal.width.value_or(0), proposal.height.value_or(0)};
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        auto& data = navigation(node);
        // The content starts below the safe-area top plus the bar's content height. For a frame
        // 800 high with top at 100, the content is 700 high; if top exceeds the frame height, the
        // height clamps to 0.
        const double top = node.view().safeAreaInsets().top + uikit::UINavigationBar::kContentHeight;
        const CGRect content{0, top, frame.width, std::max(0.0, frame.height - top)};
        if (data.root->view()->frame() != content)
            data.root->view()->setFrame(content);
        // The only child is the content set in update. It is measured against the content size and
        // centred in the root view's own coordinates, so its origin is 0,0.
        auto& child = node.child(0);
        const CGSize size = child.measure(ProposedViewSize::of(content.size()));
        child.element().place(child, aligned(Alignment::center(), {0, 0, content.width, content.height}, size));
    }

    // Expects node.data to hold the NavigationData that makeView stored; static_pointer_cast does
    // no check.
    static NavigationData& navigation(Node& node) { return *std::static_pointer_cast<NavigationData>(node.data); }

private:
    AnyView m_content;
};

// Starts at the parent and walks up to the nearest navigation node, so with nested navigation
// views the innermost one gets the value. Returns null outside any navigation view, and the
// modifiers then leave every bar alone.
NavigationData* enclosingNavigation(Node& node)
{
    for (Node* place = node.parent(); place; place = place->parent())
        if (dynamic_cast<const NavigationElement*>(&place->element()))
            return &NavigationElement::navigation(*place);
    return nullptr;
}

class TitleElement final : public Element {
public:
    TitleElement(AnyView content, std::string title) : m_content(std::move(content)), m_title(std::move(title)) {}
    void update(Node& node) const override
    {
        node.setChildren({m_content});
        // Written after setChildren has updated the content, so this title overrides one set
        // deeper inside it. For a content with title "B" wrapped in a title "A", the bar shows
        // "A".
        if (auto* navigation = enclosingNavigation(node))
            navigation->title = m_title;
    }

private:
    AnyView m_content;
    std::string m_title;
};

// The bar items are nodes of their own (outside the children) whose views the bar holds.
struct ItemNodes {
    std::unique_ptr<Node> leading, trailing;
};

class ItemsElement final : public Element {
public:
    ItemsElement(AnyView content, std::optional<AnyView> leading, std::optional<AnyView> trailing)
        : m_content(std::move(content)), m_leading(std::move(leading)), m_trailing(std::move(trailing)) {}
    void update(Node& node) const override
    {
        node.setChildren({m_content});
        // Made once and kept, so the item nodes and their state survive later updates.
        if (!node.data)
            node.data = std::make_shared<ItemNodes>();
        auto& items = *std::static_pointer_cast<ItemNodes>(node.data);
        updateItem(node, items.leading, m_leading);
        updateItem(node, items.trailing, m_trailing);
        // Both sides are always written, even as null, after the content has updated. An outer
        // modifier with only a leading item therefore clears a trailing item set inside it.
        if (auto* navigation = enclosingNavigation(node)) {
            navigation->leading = items.leading ? items.leading->viewPtr() : nullptr;
            navigation->trailing = items.trailing ? items.trailing->viewPtr() : nullptr;
        }
    }

private:
    // nullopt drops the node, and its destructor removes its view. A missing node, or one whose
    // element kind changed, is rebuilt with this node as parent and no key. The item is measured
    // at its ideal size; a changed size is placed at 0,0, while an unchanged size keeps its
    // current frame and position.
    static void updateItem(Node& node, std::unique_ptr<Node>& item, const std::optional<AnyView>& view)
    {
        if (!view) {
            item.reset();
            return;
        }
        if (!item || item->element().kind() != view->element()->kind())
            item = std::make_unique<Node>(node.host(), &node, view->element(), node.environment(), std::nullopt);
        item->update(view->element(), node.environment());
        const CGSize size = item->measure(ProposedViewSize::unspecified());
        if (item->view().bounds().size() != size)
            item->element().place(*item, {0, 0, size.width, size.height});
        else
            item->element().place(*item, item->view().frame());
    }

    AnyView m_content;
    std::optional<AnyView> m_leading, m_trailing;
};

} // namespace

AnyView navigationBarTitle(const AnyView& view, std::string title, TitleDisplayMode)
{
    return AnyView(std::make_shared<TitleElement>(view, std::move(title)));
}

AnyView navigationBarItems(const AnyView& view, std::optional<AnyView> leading, std::optional<AnyView> trailing)
{
    return AnyView(std::make_shared<ItemsElement>(view, std::move(leading), std::move(trailing)));
}

} // namespace detail

detail::ElementPtr NavigationView::element() const
{
    // Makes a new element around the content on each call.
    return std::make_shared<detail::NavigationElement>(m_content);
}

} // namespace swiftui
