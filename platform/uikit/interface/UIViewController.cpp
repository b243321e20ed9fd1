/*
 * Runs a view controller's life: it loads the view lazily, sends paired appearance callbacks on to
 * children, keeps the parent and child tree, and presents and dismisses modal screens. present and
 * dismiss act on the outermost controller of the child chain. That controller holds the presented
 * screen strongly in m_presented, and the presented screen points back through the weak
 * m_presenting. A presentation wraps the presented view in a PresentationContainer that is added
 * to the window. The container's show and hide closures end the appearance transitions; the hide
 * closure also unlinks the screens and runs the whenDismissed handlers. view, present and dismiss
 * assert that they run on the main queue.
 */
#include "platform/uikit/interface/UIViewController.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/PresentationContainer.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

// Built on first call and shared by every presentation error message.
const foundation::OSLog& presentationLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("uikit", "UIViewController");
    return *log;
}

// Wraps the controller's dynamic type name in angle brackets for log lines, such as
// "<SomeController>".
std::string nameOf(const UIViewController& controller)
{
    return "<" + detail::typeName(typeid(controller)) + ">";
}

} // namespace

std::shared_ptr<UIView> UIViewController::view()
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (!m_view) {
        // An override of loadView may leave m_view unset. A plain view then stands in, so
        // viewDidLoad always finds a view and runs only on the first call.
        loadView();
        if (!m_view)
            m_view = UIView::make();
        viewDidLoad();
    }
    return m_view;
}

void UIViewController::loadView()
{
    m_view = UIView::make();
}

void UIViewController::setTitle(std::string title)
{
    m_title = std::move(title);
    // Lets the enclosing navigation controller refresh the title it shows; a controller outside
    // one only stores it.
    if (auto navigation = navigationController())
        navigation->navigationItemChanged();
}

void UIViewController::beginAppearanceTransition(bool appearing, Animated animated)
{
    const bool isAnimated = animated == Animated::yes;
    if (appearing) {
        // A second begin in the same direction does nothing, so viewWillAppear is never sent twice
        // in a row.
        if (m_appearance == Appearance::appearing || m_appearance == Appearance::appeared)
            return;
        (void)view();
        // The view was forced to load just above, so viewWillAppear can use it.
        m_appearance = Appearance::appearing;
        viewWillAppear(isAnimated);
    } else {
        if (m_appearance == Appearance::disappearing || m_appearance == Appearance::disappeared)
            return;
        m_appearance = Appearance::disappearing;
        viewWillDisappear(isAnimated);
    }
    // Kept for endAppearanceTransition, which takes no animated flag of its own.
    m_appearanceAnimated = animated;
    // Children hear the transition after this controller's own will-callback.
    for (const auto& child : childrenForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition()
{
    const bool isAnimated = m_appearanceAnimated == Animated::yes;
    // Only an open transition ends. An end with no begin before it returns without touching the
    // children. For example, begin(true) sets appearing, and end then sets appeared and sends
    // viewDidAppear.
    if (m_appearance == Appearance::appearing) {
        m_appearance = Appearance::appeared;
        viewDidAppear(isAnimated);
    } else if (m_appearance == Appearance::disappearing) {
        m_appearance = Appearance::disappeared;
        viewDidDisappear(isAnimated);
    } else {
        return;
    }
    for (const auto& child : childrenForAppearance())
        child->endAppearanceTransition();
}

void UIViewController::addChild(const std::shared_ptr<UIViewController>& child)
{
    // Null, this controller itself and a current child are ignored.
    if (!child || child.get() == this || child->parent().get() == this)
        return;
    // Leaves any previous parent first; that sends the child didMoveToParent(nullptr) before
    // willMoveToParent(this).
    child->removeFromParent();
    child->willMoveToParent(this);
    m_children.push_back(child);
    // The parent owns its children through m_children, and the child points back weakly, so the
    // pair forms no ownership cycle.
    child->m_parent = weak_from_this();
}

void UIViewController::removeFromParent()
{
    auto parent = m_parent.lock();
    if (!parent)
        return;
    // Keeps this controller alive: erasing it from the parent's list may drop its last other
    // owner.
    auto self = shared_from_this();
    std::erase(parent->m_children, self);
    m_parent.reset();
    didMoveToParent(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const
{
    // Only ancestors are searched, not this controller, and the nearest navigation controller
    // wins.
    for (auto p = parent(); p; p = p->parent())
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(p))
            return navigation;
    return nullptr;
}

UIViewController* UIViewController::outermost()
{
    UIViewController* controller = this;
    // Follows parent links to the root of the child tree; presentation state lives only there.
    while (auto p = controller->parent())
        controller = p.get();
    return controller;
}

const UIViewController* UIViewController::outermost() const
{
    const UIViewController* controller = this;
    while (auto p = controller->parent())
        controller = p.get();
    return controller;
}

UIModalPresentationStyle UIViewController::resolvedStyle() const
{
    // automatic becomes pageSheet; every other style stays as set.
    return m_presentationStyle == UIModalPresentationStyle::automatic ? UIModalPresentationStyle::pageSheet : m_presentationStyle;
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const
{
    return outermost()->m_presented;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const
{
    return outermost()->m_presenting.lock();
}

void UIViewController::present(const std::shared_ptr<UIViewController>& controller, Animated animated, std::function<void()> completion)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // A child presents through the root of its tree, and every check below is made on that root.
    auto* host = outermost();
    if (!controller)
        return;
    if (host->m_presented) {
        foundation::writeLog(presentationLog(), foundation::OSLogType::error,
            "Attempt to present " + nameOf(*controller) + " on " + nameOf(*host) + " which is already presenting "
                + nameOf(*host->m_presented));
        return;
    }
    // A screen that already has a presenter or a parent cannot be presented again.
    if (controller->presentingViewController() || controller->parent()) {
        foundation::writeLog(presentationLog(), foundation::OSLogType::error,
            "Application tried to present " + nameOf(*controller) + ", which is already presented or a child");
        return;
    }
    // m_view is read directly, so a host whose view is not loaded counts as outside a window and
    // is not loaded here.
    auto window = host->m_view ? host->m_view->window() : nullptr;
    if (!window) {
        foundation::writeLog(presentationLog(), foundation::OSLogType::error,
            "Attempt to present " + nameOf(*controller) + " on " + nameOf(*host) + " whose view is not in the window hierarchy");
        return;
    }
    auto hostPtr = host->shared_from_this();
    // Strong link down and weak link up, so the presented screen lives as long as its presenter
    // holds it.
    host->m_presented = controller;
    controller->m_presenting = hostPtr;
    const auto style = controller->resolvedStyle();
    // Only fullScreen covers the presenter. For example, the automatic style resolves to
    // pageSheet, so covers is false and the host gets no appearance callbacks.
    const bool covers = style == UIModalPresentationStyle::fullScreen;
    // controller->view() loads the presented screen's view if needed.
    auto container = detail::PresentationContainer::make(style, controller->view());
    controller->m_presentationContainer = container;
    // The host's willDisappear comes before the presented screen's willAppear.
    if (covers)
        host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    window->addFillingView(container);
    // The closure holds both screens strongly until the show finishes.
    container->show(animated, [hostPtr, controller, covers, completion = std::move(completion)] {
        // Dismissed while still coming in: the dismissal ends the appearance, and ending it here
        // first would leave the disappearance unreported.
        if (controller->m_dismissing) {
            if (completion)
                completion();
            return;
        }
        if (covers) {
            // The host is hidden only once the show is done, so it stays visible beneath the
            // incoming screen while it comes in.
            hostPtr->m_view->setHidden(true);
            hostPtr->endAppearanceTransition();
        }
        controller->endAppearanceTransition();
        if (completion)
            completion();
    });
}

void UIViewController::whenDismissed(std::function<void()> handler)
{
    // With no dismissal under way the handler runs at once; otherwise it waits for the end of
    // dismiss's finish.
    if (!m_dismissing) {
        handler();
        return;
    }
    m_whenDismissed.push_back(std::move(handler));
}

void UIViewController::dismiss(Animated animated, std::function<void()> completion)
{
    foundation::DispatchQueue::main()->assertCurrent();
    auto* host = outermost();
    auto presented = host->m_presented;
    if (!presented) {
        // Nothing is presented here, so a presented screen asks its presenter to dismiss it. A
        // screen with neither link only runs the completion.
        if (auto presenting = host->m_presenting.lock()) {
            presenting->dismiss(animated, std::move(completion));
            return;
        }
        if (completion)
            completion();
        return;
    }
    // A second dismiss during one already under way returns, and its completion is not called.
    if (presented->m_dismissing)
        return;
    // What the dismissed screen presents goes with it, at once.
    if (presented->m_presented)
        presented->dismiss(Animated::no);
    // Set before the transitions so a show closure still pending leaves the appearance to finish
    // below.
    presented->m_dismissing = true;
    const bool covers = presented->resolvedStyle() == UIModalPresentationStyle::fullScreen;
    auto hostPtr = host->shared_from_this();
    presented->beginAppearanceTransition(false, animated);
    if (covers) {
        // A full-screen presenter was hidden when presented; it is shown again and gets
        // willAppear.
        host->m_view->setHidden(false);
        host->beginAppearanceTransition(true, animated);
    }
    // A missing container makes finish run at once instead of after a hide.
    auto container = std::static_pointer_cast<detail::PresentationContainer>(presented->m_presentationContainer);
    auto finish = [hostPtr, presented, container, covers, completion = std::move(completion)] {
        if (auto window = container->window())
            window->removeFillingView(container);
        container->removeFromSuperview();
        presented->view()->removeFromSuperview();
        presented->m_presentationContainer.reset();
        presented->m_presenting.reset();
        presented->m_dismissing = false;
        // Cleared only while the host still names this screen as presented.
        if (hostPtr->m_presented == presented)
            hostPtr->m_presented.reset();
        // The did-callbacks run only after every link is cleared, then the completion, then the
        // queued handlers.
        presented->endAppearanceTransition();
        if (covers)
            hostPtr->endAppearanceTransition();
        if (completion)
            completion();
        // The list is emptied before the handlers run, so a handler that calls whenDismissed runs
        // at once and cannot disturb this loop.
        for (auto& handler : std::exchange(presented->m_whenDismissed, {}))
            handler();
    };
    if (container)
        container->hide(animated, std::move(finish));
    else
        finish();
}

} // namespace uikit
