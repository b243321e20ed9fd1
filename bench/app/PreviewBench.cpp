// bench-preview: the camera screen's preview path on one core. A 1080 × 1920 composite (the
// picture-in-picture layout of two synthetic camera pictures, rendered once as the composer renders
// its saved frame) is fitted into a 608 × 1080 drawable with the image context, presented and
// painted by the window, frame after frame; beside it, in the same run, the anchor: the same
// picture scaled to 608 × 1080 with libswscale (bilinear) into a buffer of its own. A third figure
// renders the composite's recipe into the drawable each frame, as the screen does with the
// composer's image: the composition runs at full size into scratch memory, then the scale.
//
// Prints one JSON line: the median milliseconds per frame of each, their ratio, and the heap
// allocations per frame of the preview once warm (counted by this program's operator new), split
// into the render-and-present part and the window's paint.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench-preview [--frames N] [--screenshot picture.png]
//
// With --screenshot it also saves a 390 × 844 window whose preview shows the composite
// letterboxed.
//
// The camera screen's own preview (MetalImageView) is measured too, as the main thread spends it
// per frame (the hand-over, the present and the window's paint; the render runs on the preview's
// queue), median and 95th percentile, for a 1080 × 1920 picture into a 540 × 960 and a
// 1080 × 1920 preview, fed either the composite's recipe (what the composer hands over while
// nothing is saved: the composition runs when the preview renders) or the composite already
// rendered into a buffer (what it hands over while recording or shooting). Then, in the same run,
// the same for the preview alone and for the whole camera screen, turned, with its level meter
// written 15 times a second (MainThreadPreview.h): both medians and their ratio, which is to stay
// within 1.10.
//
//   ... [--screen-screenshot screen.png]   saves the whole screen showing the composite's recipe
//   ... [--main-thread-only]                only the preview alone against the whole screen

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Bivista_Pro/app/MetalImageView.h"
#include "bench/app/MainThreadPreview.h"
#include "Bivista_Pro/engine/LayoutComposition.h"
#include "platform/avfoundation/AVMakeRect.h"
#include "platform/avfoundation/CaptureTestPattern.h"
#include "platform/avfoundation/PictureScaler.h"
#include "platform/coreimage/CIContext.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"

// Qt last: its keyword macros would clash with the engine's names.
#include <QApplication>

namespace {

std::atomic<std::uint64_t> g_allocations {0};

} // namespace

// Every heap allocation of the process passes here and is counted.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace bivista;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

corevideo::CVPixelBufferRef cameraPicture(std::uint32_t frame, int camera)
{
    auto buffer = corevideo::CVPixelBuffer::create(kWidth, kHeight);
    avfoundation::PictureTransform portrait {kHeight, kWidth, avfoundation::AVCaptureVideoOrientation::portrait, camera == 1};
    avfoundation::renderSyntheticFrame(*buffer, portrait, {frame, camera, 1.0, false, false});
    return buffer;
}

// Heap allocations of one preview frame, by step.
struct FrameAllocations {
    std::uint64_t recipe = 0;  // the scale node of the image recipe
    std::uint64_t render = 0;  // the image context's render into the drawable
    std::uint64_t present = 0; // drawable, command buffer, present, commit, the request for a paint
};

// What the screen's preview does with each composed image (one render straight into the drawable).
bool renderAspectFit(metalkit::MTKView& view, metalkit::MTLCommandQueue& queue, coreimage::CIContext& context,
    const coreimage::CIImage& image, FrameAllocations* counts = nullptr)
{
    std::uint64_t mark = g_allocations.load();
    auto step = [&](std::uint64_t FrameAllocations::*field) {
        const std::uint64_t now = g_allocations.load();
        if (counts)
            counts->*field += now - mark;
        mark = now;
    };
    auto drawable = view.currentDrawable();
    if (!drawable)
        return false;
    auto buffer = queue.makeCommandBuffer();
    if (!buffer)
        return false;
    const coreimage::CGSize size = view.drawableSize();
    const coreimage::CGRect extent = image.extent();
    const coreimage::CGRect fit = avfoundation::AVMakeRectWithAspectRatioInsideRect({extent.width, extent.height},
        {0, 0, size.width, size.height});
    step(&FrameAllocations::present);
    const auto scaled = image.transformed(coreimage::CGAffineTransform::scale(fit.width / extent.width, fit.height / extent.height));
    step(&FrameAllocations::recipe);
    context.render(scaled, drawable->texture().rasterSurface(), {-fit.x, -fit.y, size.width, size.height});
    step(&FrameAllocations::render);
    buffer->present(drawable);
    buffer->commit();
    view.draw();
    step(&FrameAllocations::present);
    return true;
}

struct Screen {
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<uikit::UIViewController> root = std::make_shared<uikit::UIViewController>();
    std::shared_ptr<metalkit::MTKView> view;

    Screen(double width, double height, const std::shared_ptr<metalkit::MTLDevice>& device)
    {
        window->setFrame({0, 0, width, height});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        view = metalkit::MTKView::make({0, 0, width, height}, device);
        root->view()->addSubview(view);
        QCoreApplication::processEvents();
    }
};

struct Figures {
    double medianMs = 0;
    double renderMs = 0;
    double paintMs = 0;
    FrameAllocations allocations; // over every measured frame
    std::uint64_t paintAllocations = 0;
};

Figures measurePreview(Screen& screen, metalkit::MTLCommandQueue& queue, coreimage::CIContext& context,
    const std::function<coreimage::CIImage(int)>& imageOf, int frames)
{
    std::vector<double> total, render, paint;
    Figures figures;
    constexpr int kWarm = 20;
    for (int i = 0; i < kWarm + frames; ++i) {
        const coreimage::CIImage image = imageOf(i);
        const bool warm = i >= kWarm;
        const auto start = Clock::now();
        renderAspectFit(*screen.view, queue, context, image, warm ? &figures.allocations : nullptr);
        const double rendered = millisecondsSince(start);
        const std::uint64_t afterRender = g_allocations.load();
        const auto paintStart = Clock::now();
        // The present asked for a paint; the window's event loop turn carries it out.
        QCoreApplication::processEvents();
        const double painted = millisecondsSince(paintStart);
        const std::uint64_t afterPaint = g_allocations.load();
        if (!warm)
            continue;
        total.push_back(rendered + painted);
        render.push_back(rendered);
        paint.push_back(painted);
        figures.paintAllocations += afterPaint - afterRender;
    }
    figures.medianMs = median(total);
    figures.renderMs = median(render);
    figures.paintMs = median(paint);
    return figures;
}

double measureSwscale(const corevideo::CVPixelBuffer& picture, int frames)
{
    auto scaler = avfoundation::PictureScaler::create(kWidth, kHeight, 608, 1080);
    if (!scaler)
        return -1;
    const std::ptrdiff_t dstStride = 608 * 4;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dstStride) * 1080);
    std::vector<double> times;
    for (int i = 0; i < 20 + frames; ++i) {
        const auto start = Clock::now();
        (*scaler)->scale(picture.baseAddress(), static_cast<std::ptrdiff_t>(picture.bytesPerRow()), out.data(), dstStride);
        if (i >= 20)
            times.push_back(millisecondsSince(start));
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 300;
    std::string screenshot, screenScreenshot;
    bool mainThreadOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            screenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--screen-screenshot") && i + 1 < argc)
            screenScreenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--main-thread-only"))
            mainThreadOnly = true;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("BIVISTA_HOME")) {
        auto home = std::filesystem::temp_directory_path() / "bivista-bench-home";
        std::filesystem::create_directories(home);
        setenv("BIVISTA_HOME", home.c_str(), 1);
    }
    // One core: the image context renders on the calling thread, and so does swscale here.
    cpu_set_t given, one;
    sched_getaffinity(0, sizeof given, &given);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QApplication application(argc, argv);

    auto defaults = foundation::UserDefaults::openForTesting("preview-bench");
    LayoutManager manager(defaults);
    manager.setLayout(LayoutMode::pipRect);
    manager.setLayoutSwitch(LayoutSwitch::ab);
    manager.setPipPosition(PipPosition::topRight);
    LayoutComposition composition(manager);
    coreimage::CIContext context;
    const auto back = cameraPicture(7, 0), front = cameraPicture(7, 1);
    const coreimage::CIImage recipe = composition.composePictureInPicture(coreimage::CIImage(back), coreimage::CIImage(front));
    auto picture = corevideo::CVPixelBuffer::create(kWidth, kHeight);
    context.render(recipe, *picture);

    auto device = metalkit::MTLCreateSystemDefaultDevice();
    auto queue = device->makeCommandQueue();
    Screen screen(608, 1080, device);
    const auto drawable = screen.view->drawableSize();
    if (drawable.width != 608 || drawable.height != 1080) {
        std::fprintf(stderr, "the drawable is %g × %g, not 608 × 1080 (pixel ratio %g)\n", drawable.width, drawable.height,
            screen.view->contentScaleFactor());
        return 1;
    }

    if (!mainThreadOnly) {
        const Figures preview = measurePreview(screen, *queue, context, [&](int) { return coreimage::CIImage(picture); }, frames);
        const double swscale = measureSwscale(*picture, frames);
        const Figures live = measurePreview(screen, *queue, context,
            [&](int) { return composition.composePictureInPicture(coreimage::CIImage(back), coreimage::CIImage(front)); }, frames / 4);
        std::printf("{\"frames\": %d, \"previewMedianMs\": %.3f, \"previewRenderMs\": %.3f, \"previewPaintMs\": %.3f, "
                    "\"swscaleMedianMs\": %.3f, \"ratio\": %.2f, \"allocationsPerFrame\": {\"recipe\": %.2f, \"render\": %.2f, "
                    "\"present\": %.2f, \"paint\": %.2f}, \"liveRecipeMedianMs\": %.3f, \"shownFrames\": %llu, \"replacedFrames\": %llu}\n",
            frames, preview.medianMs, preview.renderMs, preview.paintMs, swscale, swscale > 0 ? preview.medianMs / swscale : 0,
            double(preview.allocations.recipe) / frames, double(preview.allocations.render) / frames,
            double(preview.allocations.present) / frames, double(preview.paintAllocations) / frames, live.medianMs,
            static_cast<unsigned long long>(screen.view->shownFrameCount()), static_cast<unsigned long long>(screen.view->replacedFrameCount()));
    }

    auto recipeOf = [&](int) { return composition.composePictureInPicture(coreimage::CIImage(back), coreimage::CIImage(front)); };
    auto renderedOf = [&](int) { return coreimage::CIImage(picture); };
    const int screenFrames = std::max(10, frames / 4);
    // The preview's own render queue gets a core of its own where the run was given two.
    sched_setaffinity(0, sizeof given, &given);
    using bench_preview::measurePreviewAlone;
    if (!mainThreadOnly) {
        const auto smallRecipe = measurePreviewAlone(device, {540, 960}, {0, 0, 540, 960}, recipeOf, screenFrames);
        const auto smallRendered = measurePreviewAlone(device, {540, 960}, {0, 0, 540, 960}, renderedOf, screenFrames);
        const auto fullRecipe = measurePreviewAlone(device, {1080, 1920}, {0, 0, 1080, 1920}, recipeOf, screenFrames);
        const auto fullRendered = measurePreviewAlone(device, {1080, 1920}, {0, 0, 1080, 1920}, renderedOf, screenFrames);
        std::printf("{\"screenPreview\": {\"540x960\": {\"recipe\": {\"medianMs\": %.3f, \"p95Ms\": %.3f}, \"rendered\": {\"medianMs\": %.3f, "
                    "\"p95Ms\": %.3f}}, \"1080x1920\": {\"recipe\": {\"medianMs\": %.3f, \"p95Ms\": %.3f}, \"rendered\": {\"medianMs\": %.3f, "
                    "\"p95Ms\": %.3f}}, \"frames\": %d}}\n",
            smallRecipe.medianMs, smallRecipe.p95Ms, smallRendered.medianMs, smallRendered.p95Ms, fullRecipe.medianMs, fullRecipe.p95Ms,
            fullRendered.medianMs, fullRendered.p95Ms, screenFrames);
    }

    const int cameraScreenFrames = std::max(20, frames / 2);
    bool withinTenPercent = true;
    for (const auto& [name, imageOf] : {std::pair<const char*, std::function<coreimage::CIImage(int)>> {"recipe", recipeOf},
             {"rendered", renderedOf}}) {
        const auto figures = bench_preview::measureCameraScreenPreview(device, imageOf, cameraScreenFrames,
            std::strcmp(name, "recipe") ? std::string() : screenScreenshot);
        const double ratio = figures.previewAlone.medianMs > 0 ? figures.wholeScreen.medianMs / figures.previewAlone.medianMs : 0;
        withinTenPercent = withinTenPercent && ratio <= 1.10;
        std::printf("{\"mainThreadPerFrame\": {\"picture\": \"%s\", \"previewAlone\": {\"medianMs\": %.3f, \"p95Ms\": %.3f}, "
                    "\"wholeScreen\": {\"medianMs\": %.3f, \"p95Ms\": %.3f}, \"ratio\": %.3f, \"p95Ratio\": %.3f, "
                    "\"meterUpdate\": {\"medianMs\": %.3f, \"p95Ms\": %.3f}, \"paintedViewsPerFrame\": {\"previewAlone\": %.1f, "
                    "\"wholeScreen\": {\"preview\": %.1f, \"meter\": %.1f, \"other\": %.1f}}, \"shown\": [%llu, %llu], \"frames\": %d}}\n",
            name, figures.previewAlone.medianMs, figures.previewAlone.p95Ms, figures.wholeScreen.medianMs, figures.wholeScreen.p95Ms,
            ratio, figures.previewAlone.p95Ms > 0 ? figures.wholeScreen.p95Ms / figures.previewAlone.p95Ms : 0,
            figures.meterUpdate.medianMs, figures.meterUpdate.p95Ms,
            figures.previewAlone.paintedPerFrame.preview + figures.previewAlone.paintedPerFrame.other,
            figures.wholeScreen.paintedPerFrame.preview, figures.wholeScreen.paintedPerFrame.meter, figures.wholeScreen.paintedPerFrame.other,
            figures.previewAlone.shown, figures.wholeScreen.shown, figures.frames);
    }

    if (!screenshot.empty()) {
        Screen phone(390, 844, device);
        renderAspectFit(*phone.view, *queue, context, coreimage::CIImage(picture));
        auto png = phone.window->snapshot()->pngData();
        if (!png) {
            std::fprintf(stderr, "the screenshot could not be encoded\n");
            return 1;
        }
        std::ofstream(screenshot, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    if (!withinTenPercent) {
        std::fprintf(stderr, "the whole camera screen costs the main thread more than 10 %% over the preview alone per frame\n");
        return 1;
    }
    return 0;
}
