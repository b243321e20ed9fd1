#pragma once
// A panel of the camera screen alone in a window, with a manual clock, a layout model over test
// preferences and a tracker whose events the test reads; a finger taps views where a person would.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bivista_Pro/engine/LayoutManager.h"
#include "Kykit2/services/Tracker.h"
#include "ScreenFixture.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

namespace testing_support {

struct PanelFixture {
    bool qt = (ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("panel-tests");
    std::shared_ptr<kykit::Tracker> tracker = kykit::Tracker::create(defaults);
    std::shared_ptr<RecordingTrackerDelegate> events = std::make_shared<RecordingTrackerDelegate>();
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);

    PanelFixture()
    {
        tracker->setDelegate(events);
        window->setFrame({0, 0, 390, 844});
        window->setBackgroundColor(uikit::UIColor::black());
        window->makeKeyAndVisible();
    }
    ~PanelFixture()
    {
        window.reset();
        pumpEvents();
        // The next panel of the test reads the file afresh: what this one set is written there first.
        EXPECT_TRUE(defaults->synchronize());
    }

    // Places the view in the window at that frame and lets the layout run.
    void place(const std::shared_ptr<uikit::UIView>& view, uikit::CGRect frame)
    {
        view->setFrame(frame);
        window->addSubview(view);
        window->layoutIfNeeded();
        pumpEvents();
    }

    void tap(uikit::UIView& view)
    {
        const auto b = view.bounds();
        pointer::click(*window, view.convertPoint({b.x + b.width / 2, b.y + b.height / 2}, nullptr));
    }

    std::vector<std::string> trackedEvents()
    {
        tracker->queue()->sync([] {});
        return events->take();
    }

    std::shared_ptr<const uikit::UIImage> grab()
    {
        loop.advance(1);
        pumpEvents();
        return window->snapshot();
    }
};

} // namespace testing_support
