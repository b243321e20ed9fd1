#include <gtest/gtest.h>

#include "VeRorere/interface/PreviewView.h"
#include "platform/avfoundation/AVCaptureMultiCamSession.h"
#include "support/interface/QtTestSupport.h"

using namespace verorere;

namespace {

// A layer of another kind.
class PlainLayer : public avfoundation::CABackingLayer {
public:
    void paint(uikit::CGContext&, const uikit::CGRect&) override {}
};

// A subclass that chose another layer class: its operations stop the program.
class MisbackedPreviewView : public PreviewView {
public:
    using PreviewView::PreviewView;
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
    view->setSession(nullptr);
    EXPECT_EQ(view->session(), nullptr);
    EXPECT_EQ(view->videoPreviewLayer()->session(), nullptr);
    EXPECT_EQ(session.use_count(), 1) << "the view keeps no session of its own";
}

TEST(PreviewViewTests, ALayerOfAnotherKindStopsTheProgram)
{
    testing_support::ensureQtApplication();
    auto view = PreviewView::make<MisbackedPreviewView>({0, 0, 10, 10});
    EXPECT_DEATH(view->videoPreviewLayer(), "Expected `AVCaptureVideoPreviewLayer` type for layer");
    EXPECT_DEATH(view->session(), "Expected `AVCaptureVideoPreviewLayer` type for layer");
    EXPECT_DEATH(view->setSession(nullptr), "Expected `AVCaptureVideoPreviewLayer` type for layer");
}
