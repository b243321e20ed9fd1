/*
 * Measures the main thread's CPU cost of showing composed pictures in a MetalImageView, either as
 * a preview alone in a bare window or as the camera screen's composite preview measured alongside
 * a standalone copy. Each frame hands a picture over, turns the loop, waits for the render queue,
 * turns again, then advances the manual run loop's clock by a thirtieth of a second. The first
 * kWarm frames are left out of every figure. A PaintTally event filter counts paints by kind of
 * view during counted frames only. figuresOf turns the collected times into a median and a 95th
 * percentile, next to the view's rendered and shown counts.
 */
#include "bench/app/MainThreadPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include <time.h>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/app/MeteringModel.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Camera.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Kykit2/services/Tracker.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/scripted/ScriptedLocationSource.h"
#include "support/scripted/ScriptedMotionSource.h"

// Qt last: its keyword macros would clash with the engine's names.
#include "bench/app/MainLoopTurn.h"
#include <QCoreApplication>
#include <QEvent>

namespace bench_preview {

namespace {

using bench::turn;

using namespace bivista;

constexpr double kWindowWidth = 390;
constexpr double kWindowHeight = 844;
// Frames run before counting starts, so a run asked for `frames` hands over kWarm + frames
// pictures in all.
constexpr int kWarm = 20;

// The main thread's own CPU time: what it spent working, not what it waited for a core.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // A per-thread CPU clock, so time spent blocked or sleeping is not counted; for example, 2 s
    // and 500,000 ns give 2000.5 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}


// Counts the views painted while it is on: the preview, the hosted meter (with everything inside
// it) and the others. Installed on the application, it sees every paint event before its widget.
class PaintTally : public QObject {
public:
    PaintTally(const uikit::UIView& preview, const uikit::UIView* meter) : m_preview(preview), m_meter(meter)
    {
        // Installing the filter on the application lets it see events for every object. The
        // destructor removes it, so the tally must stay alive for as long as paints should be
        // counted.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintTally() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Switched on by the frame loops only around counted frames, so paints during warm-up and
    // during the clock-advance turn are never counted.
    bool on = false;
    PaintedViews counts;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // The filter returns false on every path, so it only observes and never stops an event
        // from reaching its widget.
        if (!on || event->type() != QEvent::Paint)
            return false;
        const auto* widget = dynamic_cast<uikit::ViewWidget*>(object);
        const uikit::UIView* view = widget ? widget->view() : nullptr;
        if (!view)
            return false;
        // The preview is checked first, so it counts as the preview even if it sits inside the
        // meter.
        if (view == &m_preview)
            ++counts.preview;
        else if (insideMeter(*view))
            ++counts.meter;
        else
            ++counts.other;
        return false;
    }

private:
    bool insideMeter(const uikit::UIView& view) const
    {
        if (!m_meter)
            return false;
        if (&view == m_meter)
            return true;
        // Walks up the superview chain to the root. With a null meter, nothing counts as meter,
        // and every view other than the preview lands in `other`.
        for (auto super = view.superview(); super; super = super->superview())
            if (super.get() == m_meter)
                return true;
        return false;
    }

    const uikit::UIView& m_preview;
    const uikit::UIView* m_meter;
};

MainThreadFigures figuresOf(std::vector<double> times, const MetalImageView& view)
{
    MainThreadFigures figures;
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        // For an even count this takes the upper middle value: sorted times 1, 2, 3, 4 give index
        // 2, which is 3.
        figures.medianMs = times[times.size() / 2];
        // The index is floor(0.95 × n), clamped to n − 1: 20 times give index 19 and 100 give 95.
        // Empty times leave both fields at their defaults.
        figures.p95Ms = times[std::min(times.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(times.size())))];
    }
    // Read from the view when this is called, not derived from `times`.
    figures.rendered = view.renderedImageCount();
    figures.shown = view.shownFrameCount();
    return figures;
}

// Until the preview's render queue has finished what it was given (the main thread is idle).
void waitForRender(MetalImageView& view)
{
    foundation::ManualRunLoop::drain(*view.renderQueue());
}

// The main thread's milliseconds per frame, and the views painted per frame (counted alike).
// `between(i)` runs before frame i, outside the count.
std::vector<double> frameTimes(foundation::ManualRunLoop& loop, MetalImageView& view,
    const std::function<void(const coreimage::CIImage&)>& handOver, const std::function<coreimage::CIImage(int)>& imageOf,
    int frames, const std::function<void(int)>& between, PaintTally& tally)
{
    std::vector<double> times;
    for (int i = 0; i < kWarm + frames; ++i) {
        if (between)
            between(i);
        // The picture comes from the composer's queue: making it is not the main thread's work.
        const coreimage::CIImage image = imageOf(i);
        // The tally is on from before the hand-over until after the second turn, so it counts
        // paints caused by both turns of a counted frame.
        tally.on = i >= kWarm;
        const double handedOver = threadMilliseconds();
        handOver(image);
        turn();
        // The wait for the render queue falls between the two timed spans and is excluded from the
        // frame's time.
        const double first = threadMilliseconds() - handedOver;
        waitForRender(view);
        const double presented = threadMilliseconds();
        turn();
        const double second = threadMilliseconds() - presented;
        tally.on = false;
        if (i >= kWarm)
            times.push_back(first + second);
        // A 30-frame second: timers due meanwhile (the meter's animation) run here, uncounted.
        loop.advance(1.0 / 30);
        // A turn after advancing the clock lets the timers that came due run before the next frame
        // begins.
        turn();
    }
    return times;
}

// One preview being measured: its view, how a picture reaches it, what runs between its frames.
struct Subject {
    MetalImageView* view = nullptr;
    std::function<void(const coreimage::CIImage&)> handOver;
    std::function<void(int)> between;
    PaintTally* tally = nullptr;
    // Post-incremented by frameOf; interleave reads it to know when each subject has finished.
    int next = 0; // its next frame's number
    std::vector<double> times;
};

// One frame of the subject, timed by the main thread's CPU time (counted past the warm-up).
void frameOf(foundation::ManualRunLoop& loop, Subject& subject, const std::function<coreimage::CIImage(int)>& imageOf)
{
    // Does the same steps as frameTimes, but keeps the frame number and times in the Subject so
    // two subjects can be stepped in alternation.
    const int i = subject.next++;
    if (subject.between)
        subject.between(i);
    const coreimage::CIImage image = imageOf(i);
    subject.tally->on = i >= kWarm;
    const double handedOver = threadMilliseconds();
    subject.handOver(image);
    turn();
    const double first = threadMilliseconds() - handedOver;
    waitForRender(*subject.view);
    const double presented = threadMilliseconds();
    turn();
    const double second = threadMilliseconds() - presented;
    subject.tally->on = false;
    if (i >= kWarm)
        subject.times.push_back(first + second);
    loop.advance(1.0 / 30);
    turn();
}

// Both subjects in turns of ten frames, so that whatever else the machine does falls on both
// alike; which goes first changes every turn, so that neither always follows the other.
void interleave(foundation::ManualRunLoop& loop, Subject& a, Subject& b, const std::function<coreimage::CIImage(int)>& imageOf, int frames)
{
    constexpr int kRun = 10;
    // Each subject stops at kWarm + frames. With frames = 15 (35 each), the rounds go a 10 and b
    // 10, then b 10 and a 10, then a 10 and b 10, then b 5 and a 5.
    for (bool aFirst = true; a.next < kWarm + frames || b.next < kWarm + frames; aFirst = !aFirst)
        for (Subject* subject : aFirst ? std::array {&a, &b} : std::array {&b, &a})
            for (int k = 0; k < kRun && subject->next < kWarm + frames; ++k)
                frameOf(loop, *subject, imageOf);
}

std::shared_ptr<uikit::UIWindow> makeWindow(const std::shared_ptr<uikit::UIWindowScene>& scene, double width = kWindowWidth,
    double height = kWindowHeight)
{
    auto window = uikit::UIWindow::make(scene);
    window->setFrame({0, 0, width, height});
    return window;
}

MainThreadFigures previewAlone(foundation::ManualRunLoop& loop, const std::shared_ptr<metalkit::MTLDevice>& device,
    coreimage::CGSize windowSize, coreimage::CGRect previewFrame, const std::function<coreimage::CIImage(int)>& imageOf, int frames)
{
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = makeWindow(scene, windowSize.width, windowSize.height);
    auto root = std::make_shared<uikit::UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto view = MetalImageView::make(std::make_shared<coreimage::CIContext>(), device);
    view->setFrame(previewFrame);
    root->view()->addSubview(view);
    // One turn lays the window out before measuring begins, so the first layout is not counted.
    turn();
    PaintTally tally(*view, nullptr);
    const auto times
        = frameTimes(loop, *view, [&](const coreimage::CIImage& image) { view->renderImage(image); }, imageOf, frames, {}, tally);
    window->setHidden(true);
    auto figures = figuresOf(times, *view);
    // Given the counted frames, since the tally was on only during those.
    figures.paintedPerFrame = tally.counts.per(frames);
    return figures;
}

} // namespace

MainThreadFigures measurePreviewAlone(const std::shared_ptr<metalkit::MTLDevice>& device, coreimage::CGSize windowSize,
    coreimage::CGRect previewFrame, const std::function<coreimage::CIImage(int)>& imageOf, int frames)
{
    foundation::ManualRunLoop loop;
    // A fresh loop, so its clock moves only by this measurement's frames.
    return previewAlone(loop, device, windowSize, previewFrame, imageOf, frames);
}

CameraScreenFigures measureCameraScreenPreview(const std::shared_ptr<metalkit::MTLDevice>& device,
    const std::function<coreimage::CIImage(int)>& imageOf, int frames, const std::string& screenshot)
{
    CameraScreenFigures figures;
    figures.frames = frames;
    foundation::ManualRunLoop loop;
    // The preview alone, where the screen puts it, in a window of its own beside the screen's.
    auto aloneScene = uikit::UIWindowScene::make({}, nullptr);
    auto aloneWindow = makeWindow(aloneScene);
    auto aloneRoot = std::make_shared<uikit::UIViewController>();
    aloneWindow->setRootViewController(aloneRoot);
    aloneWindow->makeKeyAndVisible();
    auto aloneView = MetalImageView::make(std::make_shared<coreimage::CIContext>(), device);
    // Sized like the screen's preview: the window's full width, with a height of that width times
    // kScreenRatio.
    aloneView->setFrame({0, 0, kWindowWidth, kWindowWidth * MainViewController::kScreenRatio});
    aloneRoot->view()->addSubview(aloneView);
    turn();

    // Installed before any engine object below is built.
    avfoundation::DeviceProfile::install(avfoundation::DeviceProfile::embeddedDefault());
    auto defaults = foundation::UserDefaults::openForTesting("preview-bench-screen");
    auto layout = std::make_shared<LayoutManager>(defaults);
    auto motion = std::make_shared<testing_support::ScriptedMotionSource>();
    OrientationManager orientation {motion};
    auto location = std::make_shared<testing_support::ScriptedLocationSource>(corelocation::CLAuthorizationStatus::denied);
    App app {defaults, location};
    auto tracker = kykit::Tracker::create(defaults);
    auto screen = std::make_shared<MainViewController>(MainViewController::Environment {layout, &orientation, &app, tracker});
    auto& manager = *screen->camera()->manager();
    const auto settle = [&] {
        for (int round = 0; round < 4; ++round) {
            // Four rounds of draining the camera manager's session, video and audio queues and the
            // composer's queue, each followed by a turn, so work that one queue or the main loop
            // posts to another is picked up.
            loop.drain({manager.sessionQueue(), manager.dataOutputVideoQueue(), manager.dataOutputAudioQueue(), manager.composer()->queue()});
            turn();
        }
    };
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = makeWindow(scene);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    // Landscape left: the nine turning controls turn by a quarter, over 0.2 s.
    motion->setGravity(coremotion::CMAcceleration {-1, 0, 0});
    // Half a second on the clock, then draining the orientation queue, lets the new gravity take
    // effect; the later full second is well past the 0.2 s turn, so the controls are still before
    // measuring starts.
    loop.advance(0.5);
    loop.drain({orientation.updateQueue()});
    settle();
    loop.advance(1);
    settle();

    auto model = screen->meteringModel();
    std::vector<double> meterTimes;
    const auto meterAndClock = [&](int i) {
        // The meter changes only on even frames (0, 2, 4, …) and runs in `between`, outside the
        // frame's own time but timed separately, past the warm-up.
        if (i % 2)
            return;
        // Stays within 0 to 1: 0.5 ± 0.45 ± 0.05; frame 0 gives 0.5.
        const double level = 0.5 + 0.45 * std::sin(i * 0.21) + 0.05 * std::sin(i * 1.7);
        const double start = threadMilliseconds();
        model->percentage.set(static_cast<float>(level));
        turn();
        if (i >= kWarm)
            meterTimes.push_back(threadMilliseconds() - start);
    };
    auto& view = *screen->metalCompositeView();
    // On the screen, paints inside the metering view are split from the preview's and the rest;
    // the standalone preview has no meter.
    PaintTally tally(view, screen->meteringView().get());
    PaintTally aloneTally(*aloneView, nullptr);
    Subject alone {aloneView.get(), [&](const coreimage::CIImage& image) { aloneView->renderImage(image); }, {}, &aloneTally, 0, {}};
    // The whole screen receives the picture through didUpdateCompositeFrame, the screen's entry
    // for the composer's frames.
    Subject whole {&view, [&](const coreimage::CIImage& image) { screen->didUpdateCompositeFrame(image); }, meterAndClock, &tally, 0, {}};
    interleave(loop, alone, whole, imageOf, frames);
    figures.previewAlone = figuresOf(alone.times, *aloneView);
    figures.previewAlone.paintedPerFrame = aloneTally.counts.per(frames);
    figures.wholeScreen = figuresOf(whole.times, view);
    figures.wholeScreen.paintedPerFrame = tally.counts.per(frames);
    // Uses the screen preview's view, so its rendered and shown counts are that view's and not the
    // meter's.
    figures.meterUpdate = figuresOf(meterTimes, view);
    aloneWindow->setHidden(true);

    // An empty path skips the screenshot; an encoding failure only prints a message, and the
    // figures are still returned.
    if (!screenshot.empty()) {
        if (auto png = window->snapshot()->pngData())
            std::ofstream(screenshot, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        else
            std::fprintf(stderr, "the screen's screenshot could not be encoded\n");
    }
    screen->camera()->stopMotionUpdates();
    screen->camera()->stopRunning();
    // Settling after stopping lets the stop work queued on the engine's queues run before the
    // window is hidden and the objects go out of scope.
    settle();
    window->setHidden(true);
    return figures;
}

} // namespace bench_preview
