/*
 * Gives UIView its closure-based animation calls: each one opens an Animator scope, runs the
 * caller's closure inside it and closes it, so the view changes that closure makes fall between
 * begin and end.
 */
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/detail/Animator.h"

namespace uikit {

void UIView::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    // The short form uses no delay and the ease-in-out curve.
    animate(duration, 0, UIViewAnimationOptions::curveEaseInOut, animations, std::move(completion));
}

void UIView::animate(double duration, double delay, UIViewAnimationOptions options, const std::function<void()>& animations,
    std::function<void(bool)> completion)
{
    detail::Animator::begin(duration, delay, options, std::move(completion));
    if (animations)
        animations();
    detail::Animator::end();
}

void UIView::performWithoutAnimation(const std::function<void()>& actions)
{
    // A zero-length scope with no options and no completion.
    detail::Animator::begin(0, 0, UIViewAnimationOptions::none, {});
    if (actions)
        actions();
    detail::Animator::end();
}

} // namespace uikit
