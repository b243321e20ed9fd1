/*
 * Scales the aspect ratio uniformly to fit the bounding rectangle and centres the result.
 */
#include "platform/avfoundation/AVMakeRect.h"

#include <algorithm>

namespace avfoundation {

coreimage::CGRect AVMakeRectWithAspectRatioInsideRect(coreimage::CGSize aspectRatio, coreimage::CGRect boundingRect)
{
    if (aspectRatio.width <= 0 || aspectRatio.height <= 0 || boundingRect.width <= 0 || boundingRect.height <= 0)
        return boundingRect;
    // For example, 16×9 in a 100×100 square gives scale 6.25, hence 100×56.25 at y 21.875.
    const double scale = std::min(boundingRect.width / aspectRatio.width, boundingRect.height / aspectRatio.height);
    const double width = aspectRatio.width * scale, height = aspectRatio.height * scale;
    return {boundingRect.x + (boundingRect.width - width) / 2, boundingRect.y + (boundingRect.height - height) / 2, width, height};
}

} // namespace avfoundation
