#pragma once
// Inside the interface layer only: view animations on the platform clock. Between begin and end
// (UIView::animate), every change of a view's centre, size, transform, alpha or background moves
// what is drawn from its current look to the new value over the block's duration, along its
// curve; outside a block the drawing follows at once. A repeating foundation timer (1/60 s) runs
// while anything moves, so tests drive animations with ManualRunLoop. A newer animation of a
// property takes over from an older one where it stands. Main thread only.

#include <functional>

#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit::detail {

class Animator {
public:
    static void begin(double duration, double delay, UIViewAnimationOptions options, std::function<void(bool)> completion);
    static void end();

    // The view's model went from `before` to `after`.
    static void change(UIView& view, const ViewAccess::Animatable& before, const ViewAccess::Animatable& after);
    // The view is going: its animations end where they are.
    static void forget(const UIView* view);
    // How many properties are moving now (for tests).
    static std::size_t movingCount();
};

} // namespace uikit::detail
