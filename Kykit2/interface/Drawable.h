#pragma once
// Something that paints itself: into the current graphics context (the caller provides one, a
// view's drawing pass or an image context), or into an image of its own size at the main
// screen's scale. Main thread only, like the views that draw it.

#include "platform/uikit/UIImage.h"

namespace kykit {

class Drawable {
public:
    virtual ~Drawable() = default;
    // Null when the drawing has no area.
    virtual uikit::UIImagePtr renderImage() = 0;
    virtual void draw() = 0;
};

} // namespace kykit
