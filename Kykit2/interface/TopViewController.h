#pragma once
// Finding the screen on top: the key window's root followed through what each screen presents
// (topPresentedViewController), and, from a screen, the one a person sees: a navigation
// controller's top screen, a tab bar controller's selected one, a split view controller's last
// one, or what a plain screen presents, followed to the end (topMost). A container's own
// presented screen is not examined. Main thread only.

#include <memory>

#include "platform/uikit/interface/UIViewController.h"

namespace kykit {

// None when there is no key window or it has no root.
std::shared_ptr<uikit::UIViewController> topPresentedViewController();
std::shared_ptr<uikit::UIViewController> topMostViewController();
std::shared_ptr<uikit::UIViewController> topMost(const std::shared_ptr<uikit::UIViewController>& controller);

} // namespace kykit
