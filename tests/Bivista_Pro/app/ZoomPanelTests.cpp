/*
 * Drives the zoom panel with pointer clicks and drags in a placed window and checks what reaches
 * its delegate. The fixture sets the delegate and lenses, then rebuilds the segments before
 * placing the panel. The segments follow the lens list only when reloadSegments is called, and one
 * test relies on that. The device profile installed before a fixture is built decides its default
 * lenses.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Bivista_Pro/app/ZoomPanel.h"
#include "Bivista_Pro/engine/Camera.h"
#include "PanelFixture.h"
#include "platform/avfoundation/DeviceProfile.h"

namespace {

using bivista::ZoomLens;
using bivista::ZoomPanel;

// Keeps each delegate call as text, so a test can compare order and count at once. A factor is
// written by std::to_string with six decimals, so 4 is kept as "factor 4.000000".
struct RecordingDelegate : bivista::ZoomPanelDelegate {
    std::vector<std::string> calls;
    void didSelectLens(ZoomLens lens) override { calls.push_back("lens " + std::string(bivista::rawValue(lens))); }
    void didChangeZoomFactor(double factor) override { calls.push_back("factor " + std::to_string(factor)); }
    void didTapClose() override { calls.push_back("close"); }
};

struct ZoomPanelFixture : testing_support::PanelFixture {
    std::shared_ptr<ZoomPanel> panel = ZoomPanel::make();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    // The default lenses are read from the installed device profile when the fixture is built, so
    // a profile must be installed first.
    explicit ZoomPanelFixture(std::vector<ZoomLens> lenses = bivista::Camera::availableBackLenses())
    {
        panel->setDelegate(delegate);
        panel->setLenses(std::move(lenses));
        panel->reloadSegments();
        place(panel, {0, 844 - 200, 390, 200});
    }
    // The segment titles in order; a segment without a title reads "?", which no expected list
    // holds.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (int i = 0; i < panel->segmentedControl()->numberOfSegments(); ++i)
            result.push_back(panel->segmentedControl()->titleForSegment(i).value_or("?"));
        return result;
    }
    void tapSegment(int index)
    {
        const auto& control = *panel->segmentedControl();
        const auto rect = control.segmentRect(index);
        // Clicks the middle of the segment's rectangle, converted out of the control with no
        // target view for the window click.
        pointer::click(*window, control.convertPoint({rect.x + rect.width / 2, rect.y + rect.height / 2}, nullptr));
    }
};

TEST(ZoomPanelTests, ASegmentForEachBackLensOfTheDevice)
{
    {
        avfoundation::DeviceProfile::install(avfoundation::DeviceProfile::embeddedDefault());
        ZoomPanelFixture f;
        EXPECT_EQ(f.titles(), (std::vector<std::string>{"0.5x", "1x", "2x"}));
        // No segment is chosen at first; index 1 is chosen only for the screenshot.
        EXPECT_EQ(f.panel->segmentedControl()->selectedSegmentIndex(), uikit::UISegmentedControl::noSegment);
        f.panel->segmentedControl()->setSelectedSegmentIndex(1);
        f.window->setBackgroundColor(uikit::UIColor{0.2, 0.45, 0.3, 1});
        testing_support::saveScreenshot(*f.grab(), "zoom-panel.png");
    }
    auto wideOnly = avfoundation::DeviceProfile::embeddedDefault();
    // Removing the ultra wide and telephoto cameras leaves only the wide lens, so there is a
    // single "1x" segment.
    std::erase_if(wideOnly.cameras, [](const auto& c) { return c.uniqueID == "back-ultrawide" || c.uniqueID == "back-telephoto"; });
    avfoundation::DeviceProfile::install(wideOnly);
    ZoomPanelFixture f;
    EXPECT_EQ(f.titles(), std::vector<std::string>{"1x"});
}

TEST(ZoomPanelTests, ChoosingALensReportsItOnceAndPutsTheSliderAtOneSilently)
{
    ZoomPanelFixture f({ZoomLens::ultrawide, ZoomLens::wide, ZoomLens::telephoto});
    f.panel->slider()->setValue(3);
    f.tapSegment(2);
    EXPECT_EQ(f.delegate->calls, std::vector<std::string>{"lens telephoto"});
    // The slider goes from 3 back to 1 without a "factor" call, hence the single entry above.
    EXPECT_FLOAT_EQ(f.panel->slider()->value(), 1);

    // Without a delegate the slider still goes back to 1; nothing else happens.
    f.delegate->calls.clear();
    // The fixture still holds the recording delegate, so its empty list shows the panel no longer
    // calls it, for the lens or for the close tap.
    f.panel->setDelegate(nullptr);
    f.panel->slider()->setValue(2.5);
    f.tapSegment(0);
    f.tap(*f.panel->dismissButton());
    EXPECT_FLOAT_EQ(f.panel->slider()->value(), 1);
    EXPECT_TRUE(f.delegate->calls.empty());
}

TEST(ZoomPanelTests, ASelectedIndexOutsideTheLensesDoesNothing)
{
    ZoomPanelFixture f({ZoomLens::ultrawide, ZoomLens::wide, ZoomLens::telephoto});
    // The owner narrowed the lenses but has not rebuilt the segments yet.
    f.panel->setLenses({ZoomLens::wide});
    f.panel->slider()->setValue(3);
    f.tapSegment(2);
    EXPECT_TRUE(f.delegate->calls.empty());
    EXPECT_FLOAT_EQ(f.panel->slider()->value(), 3);
}

TEST(ZoomPanelTests, DraggingTheSliderReportsWhileItMovesAndCloseAsksOnce)
{
    ZoomPanelFixture f({ZoomLens::wide});
    const auto& slider = *f.panel->slider();
    // Starts at the centre of the thumb for value 1 and drags to the slider's right edge in 6
    // steps.
    const auto from = slider.convertPoint({slider.thumbRect(1).x + slider.thumbRect(1).width / 2, slider.bounds().height / 2}, nullptr);
    const auto to = slider.convertPoint({slider.bounds().width, slider.bounds().height / 2}, nullptr);
    pointer::drag(*f.window, from, to, 6);
    ASSERT_GE(f.delegate->calls.size(), 3u) << "reported while dragged";
    double last = 0;
    for (const auto& call : f.delegate->calls) {
        ASSERT_EQ(call.rfind("factor ", 0), 0u) << call;
        // Skips the 7 characters of "factor " before parsing the number.
        const double factor = std::stod(call.substr(7));
        EXPECT_GE(factor, 1);
        EXPECT_LE(factor, 4);
        EXPECT_GE(factor, last);
        last = factor;
    }
    EXPECT_DOUBLE_EQ(last, 4);

    f.delegate->calls.clear();
    const auto frame = f.panel->frame();
    f.tap(*f.panel->dismissButton());
    EXPECT_EQ(f.delegate->calls, std::vector<std::string>{"close"});
    EXPECT_EQ(f.panel->frame(), frame) << "the panel does not hide itself";
    EXPECT_FALSE(f.panel->isHidden());
}

} // namespace
