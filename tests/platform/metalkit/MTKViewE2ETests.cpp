// Real time: a preview fed at the camera's rate keeps up, painting nearly every frame and never
// letting frames queue.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/metalkit/MTKView.h"
#include "platform/metalkit/MTLCommandQueue.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "tests/platform/coreimage/Fixtures.h"
#include "tests/platform/metalkit/PreviewRendering.h"

using namespace metalkit;

TEST(MTKViewE2ETests, ThirtyFramesASecondForTenSecondsAreShownWithoutQueuing)
{
    testing_support::ensureQtApplication();
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    auto root = std::make_shared<uikit::UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto device = MTLCreateSystemDefaultDevice();
    auto queue = device->makeCommandQueue();
    auto view = MTKView::make({0, 0, 390, 693}, device);
    root->view()->addSubview(view);
    coreimage::CIContext context;
    // A composed picture's size, in two alternating pictures so that every frame differs.
    const coreimage::CIImage pictures[] = {
        coreimage::CIImage(coreimage::testing::solidBuffer(1080, 1920, {0, 0, 255, 255})),
        coreimage::CIImage(coreimage::testing::solidBuffer(1080, 1920, {255, 0, 0, 255})),
    };

    // 300 frames at 30 per second is ten seconds of real time.
    constexpr int kFrames = 300;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int dropped = 0, mostPending = 0;
    for (int i = 0; i < kFrames; ++i) {
        // Frame i is due at i × 1,000,000 / 30 µs after the start, so frame 30 waits until exactly
        // 1 s. Measuring from the start rather than sleeping a fixed step stops lateness from
        // building up.
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000LL / 30));
        if (!metalkit_testing::renderAspectFit(*view, *queue, context, pictures[i % 2]))
            ++dropped;
        // The pending count is sampled both before and after events are processed, so a frame
        // waiting for its paint is caught at its peak.
        mostPending = std::max(mostPending, view->pendingFrameCount());
        QCoreApplication::processEvents();
        mostPending = std::max(mostPending, view->pendingFrameCount());
    }
    // A final round of events lets the last frame paint before the counters are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(dropped, 0) << "a texture is free for every frame";
    EXPECT_EQ(view->presentedFrameCount(), std::uint64_t(kFrames - dropped));
    // 300 × 95 / 100 = 285, so at most 15 frames may be replaced by a newer one before being
    // painted.
    EXPECT_GE(view->shownFrameCount(), std::uint64_t(kFrames * 95 / 100)) << "replaced before the paint: " << view->replacedFrameCount();
    EXPECT_LE(mostPending, 1);
}
