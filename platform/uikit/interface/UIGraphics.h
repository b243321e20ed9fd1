#pragma once
// Image contexts and the current drawing context. An image context is a bitmap of the given size
// in points times a scale (0: the main screen's), transparent unless opaque (then black), drawn
// with the y axis down. Contexts stack per thread: Begin pushes one, End pops it; views push their
// own while they draw. UIGraphicsImageRenderer draws one image without the stack's bookkeeping
// and hands its bitmap over to the image without a copy.
//
// Any thread; each thread has its own stack. Images come out premultiplied BGRA (UIImage.h).

#include <functional>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
// The context on top of this thread's stack; null when there is none.
CGContext* UIGraphicsGetCurrentContext();
// What the current image context holds now; null when the current context is not an image context.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
void UIGraphicsPushContext(CGContext& context);
void UIGraphicsPopContext();

struct UIGraphicsImageRendererFormat {
    double scale = 0;
    bool opaque = false;
};

class UIGraphicsImageRenderer {
public:
    using Format = UIGraphicsImageRendererFormat;
    explicit UIGraphicsImageRenderer(CGSize size, Format format = Format()) : m_size(size), m_format(format) {}
    // Null for an empty size.
    UIImagePtr image(const std::function<void(CGContext&)>& actions) const;

private:
    CGSize m_size;
    Format m_format;
};

// The colour for later fills or strokes in the current context.
void setFill(const UIColor& color);
void setStroke(const UIColor& color);

// Draws the image into the current context, stretched into the rectangle.
void draw(const UIImage& image, const CGRect& rect);

} // namespace uikit
