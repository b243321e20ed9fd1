/*
 * Checks that a PreviewView is backed by a video preview layer of its own, hands its session to
 * that layer and reads it back without keeping a reference, and stops the program when a subclass
 * supplies another layer class. The last test puts the view in a visible window fed by a capture
 * rig, then snapshots a landscape camera picture fitted across the portrait view. Each test first
 * ensures a Qt application exists.
 */
#include <gtest/gtest.h>


#include "VeRorere/interface/PreviewView.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "tests/platform/avfoundation/CaptureFixture.h"

using namespace verorere;

namespace {

// A layer of another kind.
class PlainLayer : public avfoundation::CABackingLayer {
public:
    // Draws nothing: only the layer's type matters, as it is not a preview layer.
    void paint(uikit::CGContext&, const uikit::CGRect&) override {}
};

// A subclass that chose another layer class: its operations stop the program.
class MisbackedPreviewView : public PreviewView {
public:
    using PreviewView::PreviewView;
    // The death test below relies on make<MisbackedPreviewView> building the view with this
    // PlainLayer instead of a preview layer.
    static std::shared_ptr<avfoundation::CABackingLayer> layerClass() { return std::make_shared<PlainLayer>(); }
};

} // namespace

TEST(PreviewViewTests, ANewViewIsBackedByAPreviewLayerWithoutASession)
{
    testing_support::ensureQtApplication();
    auto view = PreviewView::make({0, 0, 100, 100});
    auto layer = view->videoPreviewLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(view->backingLayer(), layer);
    EXPECT_EQ(layer->view(), view);
    EXPECT_EQ(view->session(), nullptr);
    EXPECT_EQ(layer->session(), nullptr);
    EXPECT_NE(PreviewView::make()->videoPreviewLayer(), layer) << "a layer per view";
}

TEST(PreviewViewTests, TheSessionIsTheLayersBothWays)
{
    testing_support::ensureQtApplication();
    auto view = PreviewView::make({0, 0, 100, 100});
    auto session = avfoundation::AVCaptureMultiCamSession::create();
    view->setSession(session);
    EXPECT_EQ(view->session(), session);
    EXPECT_EQ(view->videoPreviewLayer()->session(), session);
    // Clearing the session through the view clears it on the layer too.
    view->setSession(nullptr);
    EXPECT_EQ(view->session(), nullptr);
    EXPECT_EQ(view->videoPreviewLayer()->session(), nullptr);
    EXPECT_EQ(session.use_count(), 1) << "the view keeps no session of its own";
}

TEST(PreviewViewTests, ALayerOfAnotherKindStopsTheProgram)
{
    testing_support::ensureQtApplication();
    auto view = PreviewView::make<MisbackedPreviewView>({0, 0, 10, 10});
    // All three accessors check the layer's type; EXPECT_DEATH runs each in a child process, so
    // the test itself goes on.
    EXPECT_DEATH(view->videoPreviewLayer(), "Expected `AVCaptureVideoPreviewLayer` type for layer");
    EXPECT_DEATH(view->session(), "Expected `AVCaptureVideoPreviewLayer` type for layer");
    EXPECT_DEATH(view->setSession(nullptr), "Expected `AVCaptureVideoPreviewLayer` type for layer");
}

TEST(PreviewViewTests, TheViewShowsItsSessionsCameraFittedInsideIt)
{
    foundation::ManualRunLoop loop;
    testing_support::ensureQtApplication();
    capture_testing::Rig rig;
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    auto root = std::make_shared<uikit::UIViewController>();
    root->view()->setBackgroundColor(uikit::UIColor::black());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto view = PreviewView::make({0, 0, 390, 844});
    root->view()->addSubview(view);
    view->setSession(rig.session);
    ASSERT_NE(view->videoPreviewLayer()->connection(), nullptr);
    // A landscape orientation makes the picture wider than tall, so it fills the 390-point width
    // and leaves bands above and below.
    view->videoPreviewLayer()->connection()->setVideoOrientation(avfoundation::AVCaptureVideoOrientation::landscapeRight);

    // One frame period passes, the back camera delivers a picture, and the loop runs until idle so
    // it is painted before the snapshot.
    loop.advance(1.0 / 30);
    rig.session->pumpVideo(rig.back);
    loop.runUntilIdle();
    auto picture = window->snapshot();
    testing_support::saveScreenshot(*picture, "preview-view-landscape-camera.png");
    // A landscape picture across a portrait view: full width, black bands above and below.
    const auto size = view->videoPreviewLayer()->picture();
    ASSERT_NE(size, nullptr);
    // For a 1920x1080 picture: 390*1080/1920 = 219 (truncated), top = (844-219)/2 = 312, so the
    // bands are sampled at rows 309 and 534.
    const int height = int(390.0 * size->height() / size->width());
    const int top = (844 - height) / 2;
    constexpr uikit::UIImage::Pixel kBlack {0, 0, 0, 255};
    for (int x : {2, 195, 387}) {
        EXPECT_EQ(picture->pixelAt(x, top - 3), kBlack) << x;
        EXPECT_EQ(picture->pixelAt(x, top + height + 3), kBlack) << x;
    }
    int lit = 0;
    // Thirty samples across the middle row (422 of 844), every 13 points from 0 to 377.
    for (int x = 0; x < 390; x += 13)
        lit += picture->pixelAt(x, 422) != kBlack;
    EXPECT_GT(lit, 25) << "the picture spans the width";
    // Stopped and drained before the rig and window go out of scope.
    rig.session->stopRunning();
    rig.drain();
}
