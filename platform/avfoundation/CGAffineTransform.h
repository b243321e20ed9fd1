#pragma once
// The movie writer stores a video track's display matrix as the image layer's affine transform:
// one type for both, so a rotation made for pictures can be handed to a writer as it is.

#include "platform/coreimage/CGGeometry.h"

namespace avfoundation {

using coreimage::CGAffineTransform;

} // namespace avfoundation
