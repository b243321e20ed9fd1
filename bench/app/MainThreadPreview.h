#pragma once
// Part of bench-preview: what one preview frame costs the main thread, for the preview alone and
// for the whole camera screen, in one run and on the same pictures.
//
// A frame is the main thread's share of showing one picture: the hand-over (the screen's
// didUpdateCompositeFrame, or the bare view's renderImage) and the turn of the main loop after
// it, then, once the preview's render queue has finished the picture (that wait is not counted:
// the main thread is free meanwhile), the turn that presents it and paints the window. It is
// timed by the main thread's own CPU time, which a busy machine does not stretch with its waits
// for a core. Both settings use a 390 × 844 window with the preview at the top, 390 × 694.2
// points as the screen places it; the camera screen's comparison shows both windows at once and
// takes their frames in turns of ten, so that the machine's moods fall on both alike.
//
// The whole screen is MainViewController with every control, over a manual clock (its cameras
// deliver nothing of their own), turned to landscape left (nine controls turned), its hosted
// level meter written 15 times a second (every other frame of a 30-frame second; the write and
// the meter's paint are timed apart, as they belong to no frame). Beside the times, the views a
// frame makes the window paint: every view over the preview is painted again with it (Qt's
// widgets share one backing store), so the screen keeps the views over the preview rasterised,
// one picture each. Main thread only, inside a QApplication.

#include <functional>
#include <memory>
#include <string>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/metalkit/MTLDevice.h"

namespace bench_preview {

// Views painted (paint events delivered), in total or per frame.
struct PaintedViews {
    double preview = 0;
    double meter = 0; // the hosted level meter and every view inside it
    double other = 0;
    PaintedViews per(int frames) const { return {preview / frames, meter / frames, other / frames}; }
};

struct MainThreadFigures {
    double medianMs = 0;
    double p95Ms = 0;
    // Pictures the preview rendered and frames the window showed, over the measured frames and
    // the warm-up.
    unsigned long long rendered = 0;
    unsigned long long shown = 0;
    // Over the measured frames: what a frame makes the window paint.
    PaintedViews paintedPerFrame;
};

struct CameraScreenFigures {
    MainThreadFigures previewAlone;
    MainThreadFigures wholeScreen;
    MainThreadFigures meterUpdate; // per level write, on the whole screen
    int frames = 0;
};

// The preview view alone in a window of `windowSize` points, placed at `previewFrame`.
MainThreadFigures measurePreviewAlone(const std::shared_ptr<metalkit::MTLDevice>& device, coreimage::CGSize windowSize,
    coreimage::CGRect previewFrame, const std::function<coreimage::CIImage(int)>& imageOf, int frames);

// `imageOf(i)` gives the i-th picture (a recipe or a rendered buffer). With a `screenshot` path,
// the whole screen is saved there as PNG once the frames are done.
CameraScreenFigures measureCameraScreenPreview(const std::shared_ptr<metalkit::MTLDevice>& device,
    const std::function<coreimage::CIImage(int)>& imageOf, int frames, const std::string& screenshot = {});

} // namespace bench_preview
