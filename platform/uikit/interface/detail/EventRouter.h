#pragma once
// Inside the interface layer only: turns what Qt reports in a window into the platform's touches
// and gestures. A mouse is one finger; Qt's touch points are fingers. At the first finger down the
// router hit-tests the window (UIView::hitTest) and collects the recognisers of the hit view and
// of its ancestors; each event goes to those recognisers first, then to the hit view, until a
// recogniser that cancels touches recognises its gesture: the view then gets touchesCancelled
// and nothing more of that sequence. When the last finger lifts, recognisers that finished are
// reset.
//
// The keyboard and the wheel stand in for gestures while no text has the focus: arrows are
// one-finger swipes, Shift with arrows two-finger swipes (given to the front-most recogniser that
// wants them), Ctrl with the wheel and touchpad pinches are pinches at the pointer; the plain
// wheel scrolls the scroll view under the pointer; Esc is the window's (it closes a sheet or an
// alert). The volume keys are the phone's volume buttons, text focus or not (detail/VolumeKeys.h).
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/interface/UITouch.h"

class QEvent;
class QKeyEvent;
class QWidget;

namespace foundation {
class Timer;
}

namespace uikit {
class UIGestureRecognizer;
class UIPinchGestureRecognizer;
class UIView;
class UIWindow;
} // namespace uikit

namespace uikit::detail {

class EventRouter {
public:
    explicit EventRouter(UIWindow& window);
    ~EventRouter();

    // The router of a window's top-level widget; null for widgets that are no window of ours.
    static EventRouter* of(QWidget* topLevel);

    // Pointer, touch, wheel and native-gesture events; true when taken.
    bool handle(QEvent* event);
    bool handleKey(QKeyEvent* event);

    // A recogniser began on its own time (a long press): its touch sequence's view loses the touches.
    static void recognizerBegan(UIGestureRecognizer& recognizer);

private:
    struct Sequence {
        std::shared_ptr<UIView> view;
        std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers;
        std::map<int, std::shared_ptr<UITouch>> touches;
        bool viewTouched = false;
        bool viewCancelled = false;
    };
    struct WheelPinch {
        std::shared_ptr<UIPinchGestureRecognizer> recognizer;
        std::shared_ptr<foundation::Timer> idle;
    };

    void fingerDown(int id, CGPoint at, double time);
    void fingersMoved(const std::vector<std::pair<int, CGPoint>>& moves, double time);
    void fingersUp(const std::vector<std::pair<int, CGPoint>>& ups, double time, UITouch::Phase phase);
    void deliver(UITouch::Phase phase, const UITouchSet& changed, double time);
    void cancelView(double time);
    void finishSequence();
    UITouchSet allTouches() const;

    bool textHasFocus() const;
    bool swipeFromKeyboard(int key, bool twoFingers);
    bool pinchFromDesktop(CGPoint at, double factor, int step);
    bool scroll(CGPoint at, double dx, double dy);

    UIWindow& m_window;
    std::optional<Sequence> m_sequence;
    WheelPinch m_wheelPinch;
};

} // namespace uikit::detail
