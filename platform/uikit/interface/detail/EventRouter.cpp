/*
 * Turns Qt events reaching a window into touches, gesture steps and scrolls for the window's view
 * tree. `handle` sorts each event by type: presses, moves and lifts go through `fingerDown`,
 * `fingersMoved` and `fingersUp`, which keep one `m_sequence` alive from the first finger down to
 * the last finger up. `deliver` hands each batch to the sequence's recognisers first and then to
 * its hit view, with `cancelView` cutting the view off. `finishSequence` drops the sequence and
 * resets the recognisers that reached a terminal state. Ctrl-wheel and touchpad pinches share
 * `m_wheelPinch`, whose idle timer ends a pinch that stops arriving, and every live router sits in
 * `routers()` so that `recognizerBegan` can reach it.
 */
#include "platform/uikit/interface/detail/EventRouter.h"

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"
#include "platform/uikit/interface/UIScrollView.h"
#include "platform/uikit/interface/UISwipeGestureRecognizer.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/VolumeKeys.h"
#include "platform/uikit/interface/detail/WindowWidget.h"

namespace uikit::detail {

namespace {

// Delay given to the idle timer in `pinchFromDesktop`: a Ctrl-wheel pinch that gets no further
// notch within it is ended.
constexpr double kWheelPinchIdle = 0.3;

double now()
{
    // The monotonic clock stamps every touch and event, so times stay ordered even if the wall
    // clock is changed.
    return foundation::Clock::current().monotonicNow();
}

CGPoint cg(const QPointF& p)
{
    return {p.x(), p.y()};
}

bool terminal(UIGestureRecognizer::State state)
{
    using S = UIGestureRecognizer::State;
    // Recognisers in these states are skipped by `deliver` and reset by `finishSequence`.
    return state == S::ended || state == S::cancelled || state == S::failed;
}

// The recognisers of the view and its ancestors, nearest first.
std::vector<std::shared_ptr<UIGestureRecognizer>> recognizersFor(const std::shared_ptr<UIView>& view)
{
    // Disabled recognisers are left out when the list is built, and `deliver` checks `isEnabled`
    // again for those disabled later.
    std::vector<std::shared_ptr<UIGestureRecognizer>> result;
    for (auto v = view; v; v = v->superview())
        for (const auto& recognizer : v->gestureRecognizers())
            if (recognizer->isEnabled())
                result.push_back(recognizer);
    return result;
}

// Never destroyed: a window that goes while the process exits still takes itself out of it.
std::vector<EventRouter*>& routers()
{
    // Registry that `recognizerBegan` scans to find the router whose sequence holds a recogniser.
    static foundation::NoDestructor<std::vector<EventRouter*>> all;
    return *all;
}

} // namespace

EventRouter::EventRouter(UIWindow& window) : m_window(window)
{
    // Registered here so `recognizerBegan` can reach this router's sequence.
    routers().push_back(this);
}

EventRouter::~EventRouter()
{
    // The idle timer's callback captures `this`, so it is invalidated here and cannot run on a
    // destroyed router.
    std::erase(routers(), this);
    if (m_wheelPinch.idle)
        m_wheelPinch.idle->invalidate();
}

EventRouter* EventRouter::of(QWidget* topLevel)
{
    // A widget that is not a `WindowWidget` gives null.
    auto* window = dynamic_cast<WindowWidget*>(topLevel);
    return window ? window->router() : nullptr;
}

bool EventRouter::handle(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The left mouse button acts as the finger with id -1. Qt follows a press and its release
        // with a double click, and since the release has already ended the sequence, the double
        // click starts a new one.
        fingerDown(-1, cg(mouse->scenePosition()), now());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without the left button held (hovering) is not taken.
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        fingersMoved({{-1, cg(mouse->scenePosition())}}, now());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        fingersUp({{-1, cg(mouse->scenePosition())}}, now(), UITouch::Phase::ended);
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // All points of one Qt event share a single timestamp.
        const double time = now();
        std::vector<std::pair<int, CGPoint>> moved, lifted;
        for (const auto& point : touch->points()) {
            const CGPoint at = cg(point.scenePosition());
            // A cancel lifts every point whatever its own state. Points in any other state, such
            // as stationary ones, are ignored.
            if (event->type() == QEvent::TouchCancel)
                lifted.push_back({point.id(), at});
            else if (point.state() == QEventPoint::Pressed)
                fingerDown(point.id(), at, time);
            else if (point.state() == QEventPoint::Released)
                lifted.push_back({point.id(), at});
            else if (point.state() == QEventPoint::Updated)
                moved.push_back({point.id(), at});
        }
        // Presses are delivered one by one inside the loop, then all moves as one batch, then all
        // lifts as one batch.
        if (!moved.empty())
            fingersMoved(moved, time);
        if (!lifted.empty())
            fingersUp(lifted, time, event->type() == QEvent::TouchCancel ? UITouch::Phase::cancelled : UITouch::Phase::ended);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt hands the wheel to the widget under the pointer with that widget's own position as
        // the scene position; only the global position says where in the window it is.
        const CGPoint at = cg(m_window.widget()->mapFromGlobal(wheel->globalPosition()));
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (textHasFocus())
                return false;
            // Each unit of angle delta scales the zoom by 1.0015. One notch of +120 gives about
            // 1.197, and -120 gives about 0.835. The step is a change when a pinch is already
            // running, otherwise a begin.
            const double factor = std::pow(1.0015, wheel->angleDelta().y());
            return pinchFromDesktop(at, factor, m_wheelPinch.recognizer ? 1 : 0);
        }
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        // A pixel delta, when there is one, is used as is. Otherwise 120 angle units (one notch)
        // count as 40 points, so an angle delta of 240 scrolls 80. Both values are negated before
        // scrolling.
        const double dx = !pixels.isNull() ? pixels.x() : angle.x() / 120.0 * 40;
        const double dy = !pixels.isNull() ? pixels.y() : angle.y() / 120.0 * 40;
        return scroll(at, -dx, -dy);
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (textHasFocus())
            return false;
        const CGPoint at = cg(gesture->scenePosition());
        switch (gesture->gestureType()) {
        // Begin is taken but starts nothing: the pinch starts at the first zoom step.
        case Qt::BeginNativeGesture: return true;
        // The zoom value is a relative change, so a value of 0.05 becomes a factor of 1.05.
        case Qt::ZoomNativeGesture: return pinchFromDesktop(at, 1 + gesture->value(), m_wheelPinch.recognizer ? 1 : 0);
        case Qt::EndNativeGesture: return pinchFromDesktop(at, 1, 2);
        default: return false;
        }
    }
    default:
        return false;
    }
}

void EventRouter::fingerDown(int id, CGPoint at, double time)
{
    // The window as a shared pointer, which each new touch stores.
    auto windowPtr = std::static_pointer_cast<UIWindow>(m_window.shared_from_this());
    // Only the first finger hit-tests. Later fingers join the same view and recogniser list
    // wherever they land.
    if (!m_sequence) {
        Sequence sequence;
        sequence.view = m_window.hitTest(at, nullptr);
        sequence.recognizers = recognizersFor(sequence.view);
        m_sequence = std::move(sequence);
    }
    // A second press for an id already down is ignored.
    if (m_sequence->touches.contains(id))
        return;
    // A new touch starts with its previous location equal to its current one.
    auto touch = std::make_shared<UITouch>(UITouch::State{UITouch::Phase::began, at, at, m_sequence->view, windowPtr, 1, time});
    m_sequence->touches[id] = touch;
    deliver(UITouch::Phase::began, {touch}, time);
}

void EventRouter::fingersMoved(const std::vector<std::pair<int, CGPoint>>& moves, double time)
{
    if (!m_sequence)
        return;
    UITouchSet changed;
    for (const auto& [id, at] : moves) {
        auto it = m_sequence->touches.find(id);
        // Unknown ids are skipped, and so are moves to the same point: a mouse move reported at an
        // unchanged position delivers nothing.
        if (it == m_sequence->touches.end() || it->second->windowLocation() == at)
            continue;
        // The touch's old location becomes its previous location.
        auto state = UITouch::State{UITouch::Phase::moved, at, it->second->windowLocation(), it->second->view(), it->second->window(), 1, time};
        it->second->update(state);
        changed.push_back(it->second);
    }
    if (!changed.empty())
        deliver(UITouch::Phase::moved, changed, time);
}

void EventRouter::fingersUp(const std::vector<std::pair<int, CGPoint>>& ups, double time, UITouch::Phase phase)
{
    if (!m_sequence)
        return;
    UITouchSet changed;
    for (const auto& [id, at] : ups) {
        auto it = m_sequence->touches.find(id);
        if (it == m_sequence->touches.end())
            continue;
        // The touch stays in the map until after delivery, so `allTouches` still includes it in
        // this event.
        it->second->update({phase, at, it->second->windowLocation(), it->second->view(), it->second->window(), 1, time});
        changed.push_back(it->second);
    }
    if (!changed.empty())
        deliver(phase, changed, time);
    // A recogniser's handling can end the sequence during `deliver`, so it is checked again before
    // it is used.
    if (!m_sequence)
        return;
    // Ids never seen are erased too, which does nothing.
    for (const auto& [id, at] : ups)
        m_sequence->touches.erase(id);
    // The sequence ends only when the last finger lifts.
    if (m_sequence->touches.empty())
        finishSequence();
}

UITouchSet EventRouter::allTouches() const
{
    UITouchSet all;
    if (m_sequence)
        for (const auto& [id, touch] : m_sequence->touches)
            all.push_back(touch);
    return all;
}

void EventRouter::deliver(UITouch::Phase phase, const UITouchSet& changed, double time)
{
    // The event carries every touch of the sequence, while `changed` holds only the touches of
    // this phase.
    const UIEvent event(allTouches(), time);
    // Copied because a recogniser can end the sequence mid-loop, which would destroy the vector
    // being iterated.
    auto recognizers = m_sequence->recognizers;
    for (const auto& recognizer : recognizers) {
        // Skips recognisers disabled since the list was built, those already finished, and those
        // no longer attached to a view.
        if (!recognizer->isEnabled() || terminal(recognizer->state()) || !recognizer->view())
            continue;
        recognizer->deliver(phase, changed, event);
        if (!m_sequence)
            return;
        const auto state = recognizer->state();
        // The view loses its touches as soon as a cancelling recogniser reaches began or ended.
        // `cancelView` does this only once per sequence.
        if (recognizer->cancelsTouchesInView() && (state == UIGestureRecognizer::State::began || state == UIGestureRecognizer::State::ended))
            cancelView(time);
    }
    // After cancellation the view gets nothing more of this sequence.
    if (!m_sequence || m_sequence->viewCancelled || !m_sequence->view)
        return;
    auto view = m_sequence->view;
    switch (phase) {
    case UITouch::Phase::began:
        // Records that the view saw a began phase, so `cancelView` sends `touchesCancelled` only
        // to a view that had touches.
        m_sequence->viewTouched = true;
        view->touchesBegan(changed, &event);
        break;
    case UITouch::Phase::moved:
    // Stationary touches are passed on as moves.
    case UITouch::Phase::stationary: view->touchesMoved(changed, &event); break;
    case UITouch::Phase::ended: view->touchesEnded(changed, &event); break;
    case UITouch::Phase::cancelled: view->touchesCancelled(changed, &event); break;
    }
}

void EventRouter::cancelView(double time)
{
    if (!m_sequence || m_sequence->viewCancelled)
        return;
    // The flag is set before the `viewTouched` check, so even a view that never got a began phase
    // is cut off from the rest of the sequence.
    m_sequence->viewCancelled = true;
    if (!m_sequence->viewTouched || !m_sequence->view)
        return;
    UITouchSet touches = allTouches();
    for (auto& touch : touches)
        touch->update({UITouch::Phase::cancelled, touch->windowLocation(), touch->windowLocation(), touch->view(), touch->window(), 1, time});
    const UIEvent event(touches, time);
    m_sequence->view->touchesCancelled(touches, &event);
}

void EventRouter::finishSequence()
{
    // Copied because resetting `m_sequence` destroys the list. Only recognisers that finished are
    // reset; the rest keep their state.
    auto recognizers = m_sequence->recognizers;
    m_sequence.reset();
    for (const auto& recognizer : recognizers)
        if (terminal(recognizer->state()))
            recognizer->reset();
}

void EventRouter::recognizerBegan(UIGestureRecognizer& recognizer)
{
    // The recogniser's window is not known here, so every router is scanned and each sequence
    // holding this recogniser has its view cancelled.
    for (auto* router : routers()) {
        if (!router->m_sequence || !recognizer.cancelsTouchesInView())
            continue;
        for (const auto& r : router->m_sequence->recognizers)
            if (r.get() == &recognizer)
                router->cancelView(now());
    }
}

bool EventRouter::textHasFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    // A focus widget that accepts input methods counts as text focus.
    return focus && focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool EventRouter::handleKey(QKeyEvent* event)
{
    // Esc, Return and Enter go to the window, and volume keys are tried next, all before the
    // text-focus check, so they work while text is being edited.
    if (event->key() == Qt::Key_Escape)
        return m_window.handleEscape();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return m_window.handleReturn();
    if (handleVolumeKey(*event))
        return true;
    if (textHasFocus())
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return swipeFromKeyboard(event->key(), event->modifiers() & Qt::ShiftModifier);
    default:
        return false;
    }
}

bool EventRouter::swipeFromKeyboard(int key, bool twoFingers)
{
    using D = UISwipeGestureRecognizerDirection;
    // Only the four arrow keys reach this method, so any key that is not left, right or up is
    // down.
    const D direction = key == Qt::Key_Left ? D::left : key == Qt::Key_Right ? D::right : key == Qt::Key_Up ? D::up : D::down;
    const int fingers = twoFingers ? 2 : 1;
    // Front to back: the subviews drawn last, deepest first, then the view itself.
    std::function<std::shared_ptr<UISwipeGestureRecognizer>(const std::shared_ptr<UIView>&)> find =
        [&](const std::shared_ptr<UIView>& view) -> std::shared_ptr<UISwipeGestureRecognizer> {
        // A hidden or non-interactive view, or one with alpha below 0.01, is skipped together with
        // its whole subtree.
        if (view->isHidden() || !view->isUserInteractionEnabled() || view->alpha() < 0.01)
            return nullptr;
        const auto& subviews = view->subviews();
        // Subviews are tried last to first, so the view drawn on top wins.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
            if (auto found = find(*it))
                return found;
        for (const auto& recognizer : view->gestureRecognizers()) {
            auto swipe = std::dynamic_pointer_cast<UISwipeGestureRecognizer>(recognizer);
            // The recogniser must require exactly this number of fingers and include the direction
            // in its mask.
            if (swipe && swipe->isEnabled() && swipe->numberOfTouchesRequired() == fingers && has(swipe->direction(), direction))
                return swipe;
        }
        return nullptr;
    };
    auto swipe = find(m_window.shared_from_this());
    if (!swipe)
        return false;
    auto view = swipe->view();
    const CGRect b = view->bounds();
    // The keyboard swipe is placed at the centre of the recogniser's view, converted to window
    // coordinates.
    swipe->recognizeFromKeyboard(view->convertPoint({b.midX(), b.midY()}, nullptr));
    return true;
}

// Step 0 begins, 1 changes, 2 ends. Callers pass 1 only while a recogniser is held, so whenever
// none is held the pinch begins, whatever step was passed.
bool EventRouter::pinchFromDesktop(CGPoint at, double factor, int step)
{
    auto& pinch = m_wheelPinch;
    if (step == 2) {
        if (pinch.recognizer)
            pinch.recognizer->pinchFromDesktop(UIPinchGestureRecognizer::Step::end, 1, at);
        // The idle timer may be the caller: it is stopped here and let go at the next pinch.
        if (pinch.idle)
            pinch.idle->invalidate();
        // Dropping the recogniser makes the next pinch hit-test again.
        pinch.recognizer.reset();
        return true;
    }
    if (!pinch.recognizer) {
        // Takes the first pinch recogniser on the hit view or its ancestors, nearest first.
        for (const auto& recognizer : recognizersFor(m_window.hitTest(at, nullptr)))
            if (auto found = std::dynamic_pointer_cast<UIPinchGestureRecognizer>(recognizer)) {
                pinch.recognizer = found;
                break;
            }
        // Without a pinch recogniser the event is not taken, so Qt can pass it on.
        if (!pinch.recognizer)
            return false;
        pinch.recognizer->pinchFromDesktop(UIPinchGestureRecognizer::Step::begin, factor, at);
    } else {
        pinch.recognizer->pinchFromDesktop(UIPinchGestureRecognizer::Step::change, factor, at);
    }
    // Each step restarts the idle timer, including touchpad steps, so a pinch whose end never
    // comes still ends after the pause.
    if (pinch.idle)
        pinch.idle->invalidate();
    // Wheel notches have no end of their own: a pause ends the pinch.
    pinch.idle = foundation::Timer::scheduledTimer(kWheelPinchIdle, foundation::Timer::Repeats::no,
        [this, at](foundation::Timer&) { pinchFromDesktop(at, 1, 2); });
    return true;
}

bool EventRouter::scroll(CGPoint at, double dx, double dy)
{
    // The nearest scroll-enabled scroll view at or above the hit view scrolls. Disabled ones pass
    // the scroll on to their ancestors.
    for (auto view = m_window.hitTest(at, nullptr); view; view = view->superview())
        if (auto scrollView = std::dynamic_pointer_cast<UIScrollView>(view); scrollView && scrollView->isScrollEnabled()) {
            scrollView->scrollBy(dx, dy);
            return true;
        }
    return false;
}

} // namespace uikit::detail
