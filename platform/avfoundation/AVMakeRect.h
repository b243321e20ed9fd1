#pragma once
// The platform's aspect-fit helper: the largest rectangle of an aspect ratio that fits, centred,
// inside a bounding rectangle. Plain geometry, any thread.

#include "platform/coreimage/CGGeometry.h"

namespace avfoundation {

// The rectangle with `aspectRatio`'s proportions that fills `boundingRect` along one side and is
// centred along the other; the bounding rectangle itself when either is empty.
coreimage::CGRect AVMakeRectWithAspectRatioInsideRect(coreimage::CGSize aspectRatio, coreimage::CGRect boundingRect);

} // namespace avfoundation
