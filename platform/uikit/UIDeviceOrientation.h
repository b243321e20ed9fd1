#pragma once
// The physical orientation of the device, with the platform's raw values. Landscape left is the
// device turned so that its top edge points left (its right edge up); landscape right the other way.

namespace uikit {

enum class UIDeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

} // namespace uikit
