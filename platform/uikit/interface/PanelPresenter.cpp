/*
 * Runs a one-slot queue of panels: show appends to m_waiting and, when nothing is shown, showNext
 * hands entries to present until one is placed. present resolves the context view, adds an
 * optional dimmed backdrop and the panel with constraints, records it in m_shown, then animates it
 * in and starts its timer. hide marks it hiding and animates it out; finishHiding removes it,
 * clears m_shown and calls showNext. Callbacks hold the Shown weakly and act only while it is
 * still m_shown.
 */
#include "platform/uikit/interface/PanelPresenter.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

// Opacity of the black backdrop when fully shown.
constexpr double kDimAlpha = 0.3;

// A view or controller context that no longer exists yields null, which makes present drop the
// panel; automatic walks presented controllers from the key window's root to the top one.
std::shared_ptr<UIView> contextView(const PanelPresenter::PresentationContext& context)
{
    using Kind = PanelPresenter::PresentationContext::Kind;
    if (context.kind == Kind::view)
        return context.view.lock();
    if (context.kind == Kind::viewController) {
        auto controller = context.viewController.lock();
        return controller ? controller->view() : nullptr;
    }
    auto window = UIWindow::keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top)
        return nullptr;
    while (auto next = top->presentedViewController())
        top = next;
    return top->view();
}

void tell(const PanelPresenter::Config& config, PanelPresenter::Event event, UIView& view)
{
    if (config.eventListener)
        config.eventListener(event, view);
}

} // namespace

PanelPresenter& PanelPresenter::shared()
{
    // NoDestructor never destroys the shared presenter, so callbacks that capture this do not
    // outlive it.
    static foundation::NoDestructor<PanelPresenter> presenter;
    return *presenter;
}

std::shared_ptr<UIView> PanelPresenter::current() const
{
    return m_shown ? m_shown->entry.view : nullptr;
}

bool PanelPresenter::isShowingOrWaiting(const UIView& view) const
{
    // A panel sliding out no longer counts as shown, so the same view may be queued again while it
    // leaves.
    if (m_shown && m_shown->entry.view.get() == &view && !m_shown->hiding)
        return true;
    return std::ranges::any_of(m_waiting, [&](const Entry& entry) { return entry.view.get() == &view; });
}

void PanelPresenter::show(const Config& config, std::shared_ptr<UIView> view)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // A null view is ignored, and with ignoreDuplicates so is a view already shown or waiting.
    if (!view || (config.ignoreDuplicates && isShowingOrWaiting(*view)))
        return;
    m_waiting.push_back({config, std::move(view)});
    // While a panel is shown the new one only waits; finishHiding starts it later.
    if (!m_shown)
        showNext();
}

void PanelPresenter::showNext()
{
    // Loops because present fails when the context is gone; that entry is dropped and the next one
    // tries.
    while (!m_shown && !m_waiting.empty()) {
        Entry entry = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        present(std::move(entry));
    }
}

CGAffineTransform PanelPresenter::awayTransform(const Shown& shown) const
{
    switch (shown.entry.config.presentationStyle) {
    // Moves up by the panel's height plus its offset from the container's top, so it clears the
    // edge fully; e.g. height 80 at y 44 gives -124.
    case PresentationStyle::top: return CGAffineTransform::translation(0, -shown.height - shown.entry.view->frame().y);
    case PresentationStyle::bottom: return CGAffineTransform::translation(0, shown.height);
    // Centre panels stay in place and fade instead.
    case PresentationStyle::center: return CGAffineTransform::identity();
    }
    return CGAffineTransform::identity();
}

bool PanelPresenter::present(Entry entry)
{
    auto container = contextView(entry.config.presentationContext);
    if (!container)
        return false;
    auto shown = std::make_shared<Shown>();
    shown->entry = std::move(entry);
    auto& view = shown->entry.view;
    const auto& config = shown->entry.config;
    tell(config, Event::willShow, *view);

    if (config.dimMode == DimMode::gray) {
        // The backdrop starts transparent and fades in with the panel; its constraints pin it to
        // all four edges of the container.
        shown->dim = UIView::make(container->bounds());
        shown->dim->setBackgroundColor(UIColor::black().withAlphaComponent(kDimAlpha));
        shown->dim->setAlpha(0);
        container->addSubview(shown->dim);
        shown->constraints = {shown->dim->leftAnchor().constraintEqualTo(container->leftAnchor()),
            shown->dim->rightAnchor().constraintEqualTo(container->rightAnchor()),
            shown->dim->topAnchor().constraintEqualTo(container->topAnchor()),
            shown->dim->bottomAnchor().constraintEqualTo(container->bottomAnchor())};
        shown->dim->setTranslatesAutoresizingMaskIntoConstraints(false);
        if (config.interactiveHide) {
            // The tap hides only while this Shown is still current, so a tap on a backdrop being
            // removed cannot hide a later panel.
            std::weak_ptr<Shown> weak = shown;
            auto tap = UITapGestureRecognizer::make([this, weak](UIGestureRecognizer&) {
                if (auto s = weak.lock(); s && s == m_shown)
                    hide();
            });
            shown->dim->addGestureRecognizer(tap);
        }
    }

    // A panel with nothing that sets its height keeps the height of its frame.
    const double width = container->bounds().width;
    const double frameHeight = view->frame().height;
    // Cleared before layout so the frame read after layout is the untransformed one.
    view->setTransform(CGAffineTransform::identity());
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(view);
    auto& c = shown->constraints;
    c.push_back(view->leftAnchor().constraintEqualTo(container->leftAnchor()));
    c.push_back(view->rightAnchor().constraintEqualTo(container->rightAnchor()));
    // Measured at the container's width with height as loose as possible; 0 means nothing sets the
    // panel's height, so the height its frame had is pinned.
    const double fitted = view->systemLayoutSizeFitting({width, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel).height;
    if (fitted <= 0)
        c.push_back(view->heightAnchor().constraintEqualToConstant(frameHeight));
    switch (config.presentationStyle) {
    case PresentationStyle::top: c.push_back(view->topAnchor().constraintEqualTo(container->safeAreaLayoutGuide()->topAnchor())); break;
    case PresentationStyle::bottom: c.push_back(view->bottomAnchor().constraintEqualTo(container->bottomAnchor())); break;
    case PresentationStyle::center: c.push_back(view->centerYAnchor().constraintEqualTo(container->centerYAnchor())); break;
    }
    NSLayoutConstraint::activate(c);
    // Layout runs now so the real height is known before the away transform uses it.
    container->layoutIfNeeded();
    shown->height = view->frame().height;
    // Set before animating, so hide and the callbacks treat this panel as current from here on.
    m_shown = shown;

    // The start position is set without animation, so only the move back to identity animates.
    UIView::performWithoutAnimation([&] {
        view->setTransform(awayTransform(*shown));
        if (config.presentationStyle == PresentationStyle::center)
            view->setAlpha(0);
    });
    std::weak_ptr<Shown> weak = shown;
    UIView::animate(kAnimationDuration, [&] {
        view->setTransform(CGAffineTransform::identity());
        view->setAlpha(1);
        if (shown->dim)
            shown->dim->setAlpha(1);
    }, [this, weak](bool) {
        auto s = weak.lock();
        // A panel hidden or replaced before its slide-in ends gets no didShow and no timer.
        if (!s || s != m_shown || s->hiding)
            return;
        tell(s->entry.config, Event::didShow, *s->entry.view);
        // The timer fires once; untilHidden has no seconds, so no timer is made.
        if (auto seconds = s->entry.config.duration.seconds)
            s->timer = foundation::Timer::scheduledTimer(*seconds, foundation::Timer::Repeats::no, [this, weak](foundation::Timer&) {
                if (auto again = weak.lock(); again && again == m_shown)
                    hide();
            });
    });
    return true;
}

void PanelPresenter::hide(Animated animated)
{
    foundation::DispatchQueue::main()->assertCurrent();
    auto shown = m_shown;
    // A second hide while sliding out is ignored, so willHide is told once per panel.
    if (!shown || shown->hiding)
        return;
    shown->hiding = true;
    // The timer is stopped so it cannot hide this panel again later.
    if (shown->timer)
        shown->timer->invalidate();
    auto& view = *shown->entry.view;
    tell(shown->entry.config, Event::willHide, view);
    if (animated == Animated::no) {
        finishHiding(shown);
        return;
    }
    UIView::animate(kAnimationDuration, [&] {
        view.setTransform(awayTransform(*shown));
        if (shown->entry.config.presentationStyle == PresentationStyle::center)
            view.setAlpha(0);
        if (shown->dim)
            shown->dim->setAlpha(0);
    }, [this, shown](bool) { finishHiding(shown); });
}

void PanelPresenter::hideAll(Animated animated)
{
    // Waiting panels are dropped first, so nothing follows the one being hidden.
    m_waiting.clear();
    hide(animated);
}

void PanelPresenter::finishHiding(const std::shared_ptr<Shown>& shown)
{
    // Only the entry still current is torn down, so a late completion for an older panel does
    // nothing.
    if (m_shown != shown)
        return;
    NSLayoutConstraint::deactivate(shown->constraints);
    auto view = shown->entry.view;
    view->removeFromSuperview();
    // Transform and alpha are reset so the view looks right if it is shown again.
    UIView::performWithoutAnimation([&] {
        view->setTransform(CGAffineTransform::identity());
        view->setAlpha(1);
    });
    if (shown->dim)
        shown->dim->removeFromSuperview();
    // m_shown is cleared before didHide and showNext, so a listener that shows a panel from
    // didHide finds the slot free.
    m_shown.reset();
    tell(shown->entry.config, Event::didHide, *view);
    showNext();
}

} // namespace uikit
