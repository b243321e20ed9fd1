#pragma once
// What the camera screen's bottom sheets share: the tint, a clear background over a dark blur with
// its vibrancy (nothing placed inside), the grab handle at the top and the close button titled
// with the library's "close" in upper case. The caller adds the handle and the button where its
// own layout wants them. Main thread only.

#include <memory>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIView.h"

namespace bivista {

// Tint, clear background, blur and vibrancy, the blur as the panel's first subview.
void addPanelBackdrop(uikit::UIView& panel);
// The grab handle, added to the panel: centred, 6 pt below its top, 50 × 4, light grey.
std::shared_ptr<uikit::UIView> addDrawerIndicator(uikit::UIView& panel);
// Rounds the handle's corners for its bounds as they are now (from layoutSubviews).
void roundDrawerIndicator(uikit::UIView& indicator);
// A custom button titled "CLOSE" (localised), grey.
std::shared_ptr<uikit::UIButton> makeCloseButton();

} // namespace bivista
