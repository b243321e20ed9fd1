#pragma once
// The camera screen in a window of its own, over its own layout model, settings and motion source,
// on a device profile the test chooses (the embedded default unless told), with a manual clock:
// the cameras deliver only when a test pumps them.

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <string>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "Kykit2/services/Tracker.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/interface/UIAlertController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "RecordingWriters.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"
#include "support/scripted/ScriptedLocationSource.h"
#include "support/scripted/ScriptedMotionSource.h"

namespace testing_support {

// The usage events a tracker forwards, as "name key=value key=value" in arrival order (keys sorted).
class RecordingTrackerDelegate : public kykit::TrackerDelegate {
public:
    void didTrack(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters, bool,
        std::int64_t) override
    {
        std::string line = name.rawValue;
        if (parameters)
            for (const auto& [key, value] : *parameters)
                if (const auto* text = value.text())
                    line += " " + key + "=" + *text;
        std::lock_guard lock(m_mutex);
        m_events.push_back(line);
    }
    void didEnd(const kykit::TrackerName&, const std::optional<kykit::TrackerParameters>&, std::int64_t, double) override {}
    void didRecordError(const kykit::TrackerName&, const std::optional<kykit::TrackerParameters>&, const foundation::NSError&) override {}
    void didSetProperty(const kykit::TrackerName&, const foundation::PropertyList&) override {}

    std::vector<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

struct ScreenFixture {
    using ProfileChange = std::function<void(avfoundation::DeviceProfile&)>;

    bool qt = (ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<testing_support::LogCapture> log = testing_support::LogCapture::install();
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("camera-screen-tests");
    std::shared_ptr<bivista::LayoutManager> layout = std::make_shared<bivista::LayoutManager>(defaults);
    std::shared_ptr<testing_support::ScriptedMotionSource> motion = std::make_shared<testing_support::ScriptedMotionSource>();
    bivista::OrientationManager orientation{motion};
    std::shared_ptr<testing_support::ScriptedLocationSource> location
        = std::make_shared<testing_support::ScriptedLocationSource>(corelocation::CLAuthorizationStatus::denied);
    bivista::App app{defaults, location};
    std::shared_ptr<kykit::Tracker> tracker = kykit::Tracker::create(defaults);
    std::shared_ptr<RecordingTrackerDelegate> events = std::make_shared<RecordingTrackerDelegate>();
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<bivista::MainViewController> screen;
    RecordingWriters writers;

    // `before` runs once the profile is installed, before the screen is made (stored choices).
    explicit ScreenFixture(const ProfileChange& change = {}, const std::function<void(ScreenFixture&)>& before = {})
    {
        auto profile = avfoundation::DeviceProfile::embeddedDefault();
        if (change)
            change(profile);
        avfoundation::DeviceProfile::install(std::move(profile));
        if (before)
            before(*this);
        tracker->setDelegate(events);
        screen = std::make_shared<bivista::MainViewController>(
            bivista::MainViewController::Environment{layout, &orientation, &app, tracker});
    }
    ~ScreenFixture()
    {
        if (screen) {
            screen->camera()->stopRunning();
            screen->camera()->stopMotionUpdates();
            settle();
        }
        window.reset();
        screen.reset();
        pumpEvents();
        // The next screen of the test plays a relaunch and reads the file afresh: what this one
        // set is written there first (the writes run on the preferences' writer queue).
        EXPECT_TRUE(defaults->synchronize());
        log->uninstall();
        unsetenv("BIVISTA_CAMERAAUTHORIZATION");
    }

    // Shows the screen as the scene does: root of the key window, 390 × 844 points.
    void show()
    {
        window->setFrame({0, 0, 390, 844});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        settle();
    }

    bivista::CameraManager& manager() const { return *screen->camera()->manager(); }

    // Everything queued anywhere has run (the preview's renders and the movie writers too), the
    // main queue's answers and the window's paints too.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            auto& m = manager();
            std::vector<std::shared_ptr<foundation::DispatchQueue>> queues{m.sessionQueue(), m.dataOutputVideoQueue(),
                m.dataOutputAudioQueue(), m.composer()->queue(), screen->metalCompositeView()->renderQueue(),
                avfoundation::AVAssetWriter::preparationQueue()};
            queues.insert(queues.end(), writers.queues.begin(), writers.queues.end());
            loop.drain(queues);
            writers.note(*m.composer());
            pumpEvents();
        }
    }

    // The usage events sent so far (the tracker's queue has run them).
    std::vector<std::string> trackedEvents()
    {
        tracker->queue()->sync([] {});
        return events->take();
    }

    // One picture of each camera, front first, composed, handed over and painted.
    void pumpFrame()
    {
        auto session = manager().session();
        session->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
        session->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
        settle();
    }

    std::shared_ptr<uikit::UIAlertController> alert() const
    {
        return std::dynamic_pointer_cast<uikit::UIAlertController>(screen->presentedViewController());
    }

    // The window once every animation under way has ended.
    std::shared_ptr<const uikit::UIImage> grab()
    {
        loop.advance(1);
        settle();
        return window->snapshot();
    }

    static void save(const uikit::UIImage& image, const std::string& name) { saveScreenshot(image, name); }
};

} // namespace testing_support
