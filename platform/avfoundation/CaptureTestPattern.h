#pragma once
// The synthetic pictures of the profile's cameras and the code that tests read back from them.
//
// The picture is drawn in sensor coordinates (landscape, the active format's size). The scene is a
// grid of coloured blocks that moves from frame to frame (colours and speed differ per camera and
// lens; an unstabilised camera shakes a few pixels) with a fixed square outline around the centre.
// The zoom factor shows the centre of the scene, 1/zoom of its width and height, enlarged to the
// whole picture, as a lens would; a torch that is on lights the scene, so its colours are brighter.
// Over the scene, unzoomed and unlit, lie the frame number in large digits made of rectangles in
// the middle, standing upright in the world a phone held upright films (so on their side in the
// sensor picture and upright once a portrait connection has turned it, mirrored where the
// connection mirrors), and the code row: sensor row 0 carries,
// in cells of kCodeCellSize pixels from sensor column 0, two red cells, the frame number (32 bits,
// most significant first, white 1, black 0), the camera's profile index (8 bits), a check byte
// (the xor of the five bytes) and two blue cells.
//
// Every rectangle is mapped through the connection's orientation and mirroring before it is
// filled, so the picture arrives already turned and mirrored at the cost of a plain fill.
// `readFrameCode` finds the code row on any edge of a delivered picture and says where it starts
// and which way it runs, which tells how the picture was turned and mirrored.

#include <cstdint>
#include <optional>

#include "platform/avfoundation/AVCaptureTypes.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace avfoundation {

inline constexpr int kCodeCellSize = 4;
inline constexpr int kCodeCells = 2 + 32 + 8 + 8 + 2;

// How sensor pictures become delivered pictures.
struct PictureTransform {
    int sensorWidth = 0;
    int sensorHeight = 0;
    AVCaptureVideoOrientation orientation = AVCaptureVideoOrientation::landscapeRight;
    bool mirrored = false;

    int outputWidth() const;
    int outputHeight() const;
    // The delivered pixel of sensor pixel (x, y).
    void map(int x, int y, int& outX, int& outY) const;
};

struct SyntheticFrame {
    std::uint32_t frameNumber = 0;
    int cameraIndex = 0;
    double zoomFactor = 1; // below 1 counts as 1
    bool stabilized = false;
    bool torchOn = false;
};

// Draws the synthetic picture into `buffer`, which must have the transform's output size.
void renderSyntheticFrame(corevideo::CVPixelBuffer& buffer, const PictureTransform& transform, const SyntheticFrame& frame);

// Copies a sensor picture (BGRA, sensor size) into `buffer`, turned and mirrored.
void transformPicture(const corevideo::CVPixelBuffer& sensor, corevideo::CVPixelBuffer& buffer, const PictureTransform& transform);

struct FrameCode {
    std::uint32_t frameNumber = 0;
    int cameraIndex = 0;
    // The delivered pixel where the code starts (sensor pixel (0, 0)) and the step along it.
    int startX = 0;
    int startY = 0;
    int stepX = 0;
    int stepY = 0;
};

std::optional<FrameCode> readFrameCode(const corevideo::CVPixelBuffer& buffer);

} // namespace avfoundation
