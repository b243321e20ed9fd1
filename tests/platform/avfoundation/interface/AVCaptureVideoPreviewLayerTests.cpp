/*
 * Runs AVCaptureVideoPreviewLayer against the capture test rig with a manual run loop standing in
 * for the main queue. A layer given a session gets a connection from the session's first camera.
 * Pumped pictures reach it only when the loop runs, and pictures that pile up are merged into one
 * hop. Further tests cover which preview connections a session accepts, how a window shows the
 * picture through a view that paints the layer, and what happens when a layer's last reference
 * goes away on another thread. Tests that pump pictures end with rig.drain().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/avfoundation/CaptureTestPattern.h"
#include "platform/avfoundation/interface/AVCaptureVideoPreviewLayer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "tests/platform/avfoundation/CaptureFixture.h"

using namespace avfoundation;
using capture_testing::Rig;

namespace {

// A view that paints a preview layer, as a view backed by one does.
class HostView : public uikit::UIView {
public:
    // The Private tag keeps construction inside make, which attaches the layer only once the view
    // exists as a shared object.
    HostView(Private, uikit::CGRect frame, std::shared_ptr<AVCaptureVideoPreviewLayer> layer)
        : UIView(Private{}, frame), layer(std::move(layer))
    {
    }
    static std::shared_ptr<HostView> make(uikit::CGRect frame, std::shared_ptr<AVCaptureVideoPreviewLayer> layer)
    {
        auto view = std::make_shared<HostView>(Private{}, frame, layer);
        layer->attach(view);
        return view;
    }
    std::shared_ptr<AVCaptureVideoPreviewLayer> layer;

protected:
    // The view paints by handing the layer its bounds, so the layer alone decides where the
    // picture lands.
    void drawContents(uikit::CGContext& context) override { layer->paint(context, bounds()); }
};

// The rig with the back camera at 640 × 480, so that pictures are quick to make.
struct SmallRig : Rig {
    SmallRig()
    {
        std::string problem;
        wired = wire(problem);
        EXPECT_TRUE(wired) << problem;
        // The first of the back camera's formats is the 640 × 480 one the tests expect. If the
        // lock fails, the format is left as it is.
        if (back->lockForConfiguration()) {
            back->setActiveFormat(back->formats().front());
            back->unlockForConfiguration();
        }
        session->startRunning();
    }
    ~SmallRig() { session->stopRunning(); }
    bool wired = false;
};

// Gives ~0u when there is no picture or no readable frame code, so a missing picture never matches
// a real number such as 0.
std::uint32_t frameNumberOf(const corevideo::CVPixelBufferRef& picture)
{
    auto code = picture ? readFrameCode(*picture) : std::nullopt;
    return code ? code->frameNumber : ~0u;
}

} // namespace

TEST(AVCaptureVideoPreviewLayerTests, TheLayerShowsTheNewestPictureOfItsSessionsFirstCamera)
{
    foundation::ManualRunLoop loop;
    SmallRig rig;
    ASSERT_TRUE(rig.wired);
    auto layer = AVCaptureVideoPreviewLayer::create();
    layer->setSession(rig.session);
    EXPECT_EQ(layer->session(), rig.session);
    auto connection = layer->connection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->videoPreviewLayer(), layer);
    EXPECT_EQ(connection->inputPorts().front()->sourceDevicePosition(), AVCaptureDevicePosition::back) << "the first camera";
    EXPECT_TRUE(connection->isActive());

    // One frame interval has to pass before the pump has a picture to deliver.
    loop.advance(1.0 / 30);
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 2) << "the data output and the layer";
    EXPECT_EQ(layer->picture(), nullptr) << "pictures reach the layer on the main queue";
    loop.runUntilIdle();
    ASSERT_NE(layer->picture(), nullptr);
    EXPECT_EQ(layer->picture()->width(), 640);
    EXPECT_EQ(frameNumberOf(layer->picture()), 0u);

    // A main queue that falls behind sees only the newest picture.
    for (int i = 0; i < 3; ++i) {
        // Three pictures are pumped without running the loop. Only one task then runs, and the
        // layer ends on the newest picture, frame 3.
        loop.clock().advance(1.0 / 30);
        rig.session->pumpVideo(rig.back);
    }
    EXPECT_EQ(loop.runUntilIdle(), 1u) << "one hop for the three pictures";
    EXPECT_EQ(frameNumberOf(layer->picture()), 3u);

    // Detaching removes the connection from the session, so the next pump reaches only the data
    // output.
    layer->setSession(nullptr);
    EXPECT_EQ(layer->session(), nullptr);
    EXPECT_EQ(layer->connection(), nullptr);
    const auto connections = rig.session->connections();
    EXPECT_EQ(std::find(connections.begin(), connections.end(), connection), connections.end()) << "the connection left the old session";
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 1);
    rig.drain();
}

TEST(AVCaptureVideoPreviewLayerTests, APreviewConnectionIsAcceptedOncePerLiveLayer)
{
    SmallRig rig;
    ASSERT_TRUE(rig.wired);
    auto port = rig.backConnection->inputPorts().front();
    auto layer = AVCaptureVideoPreviewLayer::create();

    // Made as the engine makes it, knowing only the layer.
    auto first = AVCaptureConnection::create(port, layer);
    // A connection made from a layer keeps it as its preview receiver, seen through the layer's
    // receiver base.
    EXPECT_EQ(first->previewReceiver().get(), static_cast<AVCapturePreviewReceiver*>(layer.get()));
    ASSERT_TRUE(rig.session->canAddConnection(first));
    rig.session->addConnection(first);
    EXPECT_FALSE(rig.session->canAddConnection(AVCaptureConnection::create(port, layer))) << "a layer takes one connection";

    auto gone = AVCaptureVideoPreviewLayer::create();
    auto orphan = AVCaptureConnection::create(port, gone);
    // The connection does not keep its layer alive, so once the layer is gone the session refuses
    // the connection.
    gone.reset();
    EXPECT_FALSE(rig.session->canAddConnection(orphan)) << "the layer is gone";
}

TEST(AVCaptureVideoPreviewLayerTests, ThePictureIsFittedWholeAndCentredInTheView)
{
    foundation::ManualRunLoop loop;
    testing_support::ensureQtApplication();
    SmallRig rig;
    ASSERT_TRUE(rig.wired);
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    auto root = std::make_shared<uikit::UIViewController>();
    window->setFrame({0, 0, 200, 100});
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto layer = AVCaptureVideoPreviewLayer::create();
    auto view = HostView::make({0, 0, 200, 100}, layer);
    // The green background shows wherever the fitted picture leaves the view uncovered.
    const uikit::UIColor green {0, 1, 0, 1};
    view->setBackgroundColor(green);
    root->view()->addSubview(view);
    layer->setSession(rig.session);
    constexpr uikit::UIImage::Pixel kGreen {0, 255, 0, 255};

    struct Case {
        const char* name;
        AVCaptureVideoOrientation orientation;
        int bandEnd, pictureStart; // the left band ends before x = bandEnd; the picture covers pictureStart
    } cases[] = {
        // 640 × 480 into 200 × 100: 133.3 wide, bands of 33.3.
        {"landscape", AVCaptureVideoOrientation::landscapeRight, 32, 35},
        // 480 × 640: 75 wide, bands of 62.5.
        {"portrait", AVCaptureVideoOrientation::portrait, 61, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new orientation shows from the next picture, so each case pumps and runs the loop
        // once before taking the snapshot.
        layer->connection()->setVideoOrientation(c.orientation);
        loop.advance(1.0 / 30);
        rig.session->pumpVideo(rig.back);
        loop.runUntilIdle();
        auto picture = window->snapshot();
        // The picture is fitted by height in both cases, so the top, middle and bottom rows all
        // show the side bands.
        for (int y : {1, 50, 98}) {
            // The right side is mirrored: landscape checks green at x 167 and the picture at 164,
            // and portrait checks green at 138 and the picture at 135.
            EXPECT_EQ(picture->pixelAt(c.bandEnd, y), kGreen) << "left band, y " << y;
            EXPECT_EQ(picture->pixelAt(199 - c.bandEnd, y), kGreen) << "right band, y " << y;
            EXPECT_NE(picture->pixelAt(c.pictureStart, y), kGreen) << "the picture's left edge, y " << y;
            EXPECT_NE(picture->pixelAt(199 - c.pictureStart, y), kGreen) << "the picture's right edge, y " << y;
        }
    }
    rig.drain();
}

TEST(AVCaptureVideoPreviewLayerTests, ALayerThatEndsOnAnotherThreadLeavesItsSessionFromTheMainQueue)
{
    foundation::ManualRunLoop loop;
    SmallRig rig;
    ASSERT_TRUE(rig.wired);
    auto layer = AVCaptureVideoPreviewLayer::create();
    layer->setSession(rig.session);
    auto connection = layer->connection();
    // As when the pump held the last reference while handing a picture over.
    std::thread([last = std::move(layer)]() mutable { last.reset(); }).join();
    auto connections = rig.session->connections();
    EXPECT_NE(std::find(connections.begin(), connections.end(), connection), connections.end()) << "not from that thread";
    EXPECT_EQ(rig.session->pumpVideo(rig.back), 1) << "a connection whose layer is gone carries nothing";
    loop.runUntilIdle();
    connections = rig.session->connections();
    EXPECT_EQ(std::find(connections.begin(), connections.end(), connection), connections.end());
    rig.drain();
}
