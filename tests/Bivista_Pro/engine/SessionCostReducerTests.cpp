/*
 * Tests that the session cost reducer lowers resolutions, then frame rates, camera by camera until
 * the hardware or the system-pressure cost is at most 1. Also tests that the system-pressure
 * handler throttles only the back camera. Each test installs an edited copy of the embedded device
 * profile, whose formats, active format, lock failures and cost figures drive the devices. It then
 * builds a two-camera multi-camera session, captures the console lines while the code runs, and
 * compares the exact lines and the resulting device state.
 */
#include "Bivista_Pro/engine/SessionCostReducer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/SystemPressureHandler.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"

using namespace avfoundation;
using bivista::SessionCostReducer;
using bivista::SystemPressureHandler;
using J = nlohmann::json;

namespace {

// A profile format entry from 1 to 30 frames per second; multiCam false marks one that the
// multi-camera session cannot use.
J format(int width, int height, bool multiCam = true)
{
    return J{{"width", width}, {"height", height}, {"minFrameRate", 1}, {"maxFrameRate", 30}, {"multiCam", multiCam}};
}

// cameras[1] is the back wide-angle camera and cameras[3] the front camera of the embedded default.
void installProfile(const std::function<void(J&)>& edit)
{
    // Starting from the embedded default means only the edited cameras and costs differ. A profile
    // that fails to parse stops the test with the parser's message before anything is installed.
    J json = DeviceProfile::embeddedDefaultJSON();
    edit(json);
    auto profile = DeviceProfile::parse(json, "test profile");
    ASSERT_TRUE(profile) << profile.error().localizedDescription();
    DeviceProfile::install(std::move(*profile));
}

// A session with the back and the front camera each connected to a video data output, as the
// camera manager wires them.
struct CameraSession {
    std::shared_ptr<AVCaptureMultiCamSession> session = AVCaptureMultiCamSession::create();
    std::shared_ptr<AVCaptureDeviceInput> back, front;

    // A missing device or any failed step leaves back or front null, which each test checks with
    // ASSERT_TRUE before using the rig.
    explicit CameraSession(AVCaptureDeviceType frontType = AVCaptureDeviceType::builtInWideAngleCamera)
    {
        back = add(AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaType::video,
            AVCaptureDevicePosition::back));
        front = add(AVCaptureDevice::defaultDevice(frontType, AVMediaType::video, AVCaptureDevicePosition::front));
    }

    std::shared_ptr<AVCaptureDeviceInput> add(const std::shared_ptr<AVCaptureDevice>& device)
    {
        if (!device)
            return nullptr;
        auto input = AVCaptureDeviceInput::create(device);
        if (!input)
            return nullptr;
        auto output = AVCaptureVideoDataOutput::create();
        // Without automatic connections, each camera gets only the one explicit connection made
        // below, from its first video port to its own output.
        session->addInputWithNoConnections(*input);
        session->addOutputWithNoConnections(output);
        auto ports = (*input)->ports(AVMediaType::video, device->deviceType(), device->position());
        if (ports.empty())
            return nullptr;
        auto connection = AVCaptureConnection::create({ports.front()}, output);
        if (!session->canAddConnection(connection))
            return nullptr;
        session->addConnection(connection);
        return *input;
    }
};

// Builds the line the code under test should log for a lock failure by trying the same failing
// lock. It gives an empty string and a test failure if the lock succeeds.
std::string lockFailureLine(AVCaptureDevice& device)
{
    auto locked = device.lockForConfiguration();
    EXPECT_FALSE(locked);
    return locked ? std::string() : "Could not lock device for configuration: " + locked.error().description();
}

// 1920×1080 is active; below it a format unusable in a multi-camera session, then 1280×720.
void frontWithUnusableFormat(J& j)
{
    // The front's active format is index 3. Index 2 is excluded by multiCam false, so a front step
    // down from 1920×1080 lands on 1280×720 at index 1.
    j["cameras"][3]["formats"] = J::array({format(640, 480), format(1280, 720), format(1440, 1080, false), format(1920, 1080)});
    j["cameras"][3]["activeFormat"] = 3;
    // The back starts at 1280×720 and has a single lower step, to 640×480.
    j["cameras"][1]["formats"] = J::array({format(640, 480), format(1280, 720)});
    j["cameras"][1]["activeFormat"] = 1;
}

} // namespace

// Back 1280×720 and front 1920×1080, both at 30 frames per second: 89.9 million pixels per
// second. Each budget takes the loop to a different place.
TEST(SessionCostReducerTests, LowersFrontThenBackResolutionThenFrameRatesUntilTheCostFits)
{
    // Traced in pixels per second: after one front step, 1280×720 twice at 30 fps is 55.3 million,
    // under 60 million. At the floor, 640×480 twice is 18.4 million, under 20 million. At 20 fps
    // that falls to 12.3 million, still over 5 million, so the loop gives up.
    struct Case {
        const char* name;
        double hardwareBudget;
        double pressureBudget;
        std::vector<std::string> lines;
    } cases[] = {
        {"both costs acceptable", 1e9, 1e9, {}},
        {"one front step is enough", 60e6, 1e9, {"reduced width = 1280, reduced height = 720"}},
        {"down to the resolution floor", 20e6, 1e9,
            {"reduced width = 1280, reduced height = 720", "reduced width = 640, reduced height = 480",
                "reduced width = 640, reduced height = 480"}},
        {"frame rates once each, then nothing is left", 5e6, 1e9,
            {"reduced width = 1280, reduced height = 720", "reduced width = 640, reduced height = 480",
                "reduced width = 640, reduced height = 480", "reduced fps = 20.0", "reduced fps = 20.0",
                "Unable to further reduce session cost."}},
        {"system pressure alone takes the same steps", 1e9, 20e6,
            {"reduced width = 1280, reduced height = 720", "reduced width = 640, reduced height = 480",
                "reduced width = 640, reduced height = 480"}},
    };
    // Each case installs its own profile and builds a fresh rig, so no earlier case's steps carry
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installProfile([&](J& j) {
            frontWithUnusableFormat(j);
            j["cost"] = J{{"hardwareBudget", c.hardwareBudget}, {"systemPressureBudget", c.pressureBudget}};
        });
        CameraSession rig;
        ASSERT_TRUE(rig.back && rig.front);
        // The capture starts after the rig is built, so only the reducer's lines are compared.
        auto log = testing_support::LogCapture::install();
        SessionCostReducer(*rig.session).reduceSessionCostIfNeeded();
        EXPECT_EQ(log->consoleLines(), c.lines);
        log->uninstall();
        // Only one cost needs to fit. In the 5 million case the hardware cost stays above 1, while
        // the pressure cost against a budget of 1e9 is far below it.
        EXPECT_LE(std::min(rig.session->hardwareCost(), rig.session->systemPressureCost()), 1.0f);
    }
}

TEST(SessionCostReducerTests, CostOfExactlyOneStopsAtOnceWithoutAMessage)
{
    // Fixed costs of exactly 1.0 do not count as over budget, so nothing is logged and the front
    // keeps its format.
    installProfile([](J& j) { j["cost"] = J{{"hardwareCost", 1.0}, {"systemPressureCost", 1.0}}; });
    CameraSession rig;
    ASSERT_TRUE(rig.back && rig.front);
    auto frontFormat = rig.front->device()->activeFormat();
    auto log = testing_support::LogCapture::install();
    SessionCostReducer(*rig.session).reduceSessionCostIfNeeded();
    EXPECT_TRUE(log->consoleLines().empty());
    EXPECT_EQ(rig.front->device()->activeFormat(), frontFormat);
}

// The frame-rate step writes the input's override; reading the device's own duration instead
// would find 30 again and again and never stop.
TEST(SessionCostReducerTests, CostThatNeverFallsEndsOnceEveryCameraIsAtItsFloor)
{
    // Both cameras start at their 640×480 floor, and the fixed cost of 3.0 never falls, so only
    // frame-rate steps remain.
    installProfile([](J& j) {
        for (int i : {1, 3}) {
            j["cameras"][i]["formats"] = J::array({format(640, 480), format(1280, 720)});
            j["cameras"][i]["activeFormat"] = 0;
        }
        j["cost"] = J{{"hardwareCost", 3.0}, {"systemPressureCost", 3.0}};
    });
    CameraSession rig;
    ASSERT_TRUE(rig.back && rig.front);
    auto log = testing_support::LogCapture::install();
    SessionCostReducer(*rig.session).reduceSessionCostIfNeeded();
    EXPECT_EQ(log->consoleLines(),
        (std::vector<std::string>{"reduced fps = 20.0", "reduced fps = 20.0", "Unable to further reduce session cost."}));
    // A rate of 20 fps shows as a minimum-frame-duration override of 1/20 s on each input.
    EXPECT_EQ(rig.front->videoMinFrameDurationOverride(), coremedia::CMTimeMake(1, 20));
    EXPECT_EQ(rig.back->videoMinFrameDurationOverride(), coremedia::CMTimeMake(1, 20));
    EXPECT_DOUBLE_EQ(SessionCostReducer::frameRateInEffect(*rig.back), 20.0);
}

TEST(SessionCostReducerTests, StepThatAlwaysClaimsAChangeIsCutOffByThePassLimit)
{
    installProfile([](J& j) { j["cost"] = J{{"hardwareCost", 2.0}, {"systemPressureCost", 2.0}}; });
    CameraSession rig;
    ASSERT_TRUE(rig.back && rig.front);
    // reduceResolution never reports a change and reduceFrameRate always does. The count ending at
    // kMaxPasses shows that the pass limit, not the steps, ends the loop.
    struct Stubborn : SessionCostReducer {
        using SessionCostReducer::SessionCostReducer;
        int calls = 0;
        bool reduceResolution(AVCaptureDevicePosition) override { return false; }
        // ++calls > 0 is always true, and it counts each call.
        bool reduceFrameRate(AVCaptureDevicePosition) override { return ++calls > 0; }
    } stubborn(*rig.session);
    auto log = testing_support::LogCapture::install();
    stubborn.reduceSessionCostIfNeeded();
    EXPECT_EQ(stubborn.calls, SessionCostReducer::kMaxPasses);
    EXPECT_EQ(log->consoleLines(), std::vector<std::string>{"Unable to further reduce session cost."});
}

TEST(SessionCostReducerTests, DeviceThatCannotBeLockedReportsNoChangeAndTheOtherCameraStillSteps)
{
    installProfile([](J& j) {
        frontWithUnusableFormat(j);
        j["cameras"][3]["fail"] = J{{"lock", true}};
        j["cameras"][1]["activeFormat"] = 0;
        j["cost"] = J{{"hardwareCost", 2.0}, {"systemPressureCost", 2.0}};
    });
    CameraSession rig;
    ASSERT_TRUE(rig.back && rig.front);
    // Both lock attempts fail, so the front format read here must survive the reducer unchanged.
    auto frontFormat = rig.front->device()->activeFormat();
    // Taken before the capture starts, so this test's own lock attempt adds no captured line.
    std::string lockLine = lockFailureLine(*rig.front->device());
    auto log = testing_support::LogCapture::install();
    SessionCostReducer(*rig.session).reduceSessionCostIfNeeded();
    // Pass 1: front size (lock), back at its floor, front rate (lock), back rate 30 → 20.
    // Pass 2: the same, but the back rate would fall below 15.
    EXPECT_EQ(log->consoleLines(), (std::vector<std::string>{lockLine, lockLine, "reduced fps = 20.0", lockLine, lockLine,
                                       "Unable to further reduce session cost."}));
    EXPECT_EQ(rig.front->device()->activeFormat(), frontFormat);
}

// Only system pressure may swap a dual camera for its wide-angle half; the platform's dual camera
// has no wide-angle port, so the swap is announced and refused.
TEST(SessionCostReducerTests, DualCameraSwapIsTriedUnderSystemPressureOnly)
{
    // Pressure swaps which cost is 2.0 and which is 0.5, so the same profile drives either the
    // hardware path or the pressure path.
    for (bool pressure : {false, true}) {
        SCOPED_TRACE(pressure ? "system pressure" : "hardware");
        installProfile([&](J& j) {
            j["cameras"][3]["type"] = "builtInDualCamera";
            for (int i : {1, 3}) {
                j["cameras"][i]["formats"] = J::array({format(640, 480)});
                j["cameras"][i]["activeFormat"] = 0;
            }
            j["cost"] = J{{"hardwareCost", pressure ? 0.5 : 2.0}, {"systemPressureCost", pressure ? 2.0 : 0.5}};
        });
        // The front input is the dual camera, so a swap would have to replace the front input.
        CameraSession rig(AVCaptureDeviceType::builtInDualCamera);
        ASSERT_TRUE(rig.back && rig.front);
        auto connections = rig.session->connections();
        auto log = testing_support::LogCapture::install();
        SessionCostReducer(*rig.session).reduceSessionCostIfNeeded();
        std::vector<std::string> expected;
        const char* swap = "Changing input from dual to single camera";
        // Under pressure the swap announcement is expected before each of the three lines; without
        // pressure the list is the three lines alone.
        for (const char* line : {"reduced fps = 20.0", "reduced fps = 20.0", "Unable to further reduce session cost."}) {
            if (pressure)
                expected.push_back(swap);
            expected.push_back(line);
        }
        EXPECT_EQ(log->consoleLines(), expected);
        // Connections equal to the ones before show that the swap was refused and not carried out.
        EXPECT_EQ(rig.session->connections(), connections);
        log->uninstall();
    }
}

TEST(SystemPressureHandlerTests, ThrottlesTheBackCameraUnlessRecordingAndOnlyAtElevatedLevels)
{
    const std::string warning = "WARNING: Reached elevated system pressure level: ";
    struct Case {
        AVCaptureSystemPressureLevel level;
        bool recording;
        std::vector<std::string> lines;
        bool throttled;
    } cases[] = {
        {AVCaptureSystemPressureLevel::nominal, false, {}, false},
        {AVCaptureSystemPressureLevel::fair, false, {}, false},
        {AVCaptureSystemPressureLevel::serious, false, {warning + "serious. Throttling frame rate."}, true},
        {AVCaptureSystemPressureLevel::critical, false, {warning + "critical. Throttling frame rate."}, true},
        {AVCaptureSystemPressureLevel::serious, true, {}, false},
        {AVCaptureSystemPressureLevel::critical, true, {}, false},
        {AVCaptureSystemPressureLevel::shutdown, false, {"Session stopped running due to system pressure level."}, false},
    };
    for (const auto& c : cases) {
        // The trace names the level and marks the recording cases, so a failing row can be told
        // apart.
        SCOPED_TRACE(std::string(toString(c.level)) + (c.recording ? ", recording" : ""));
        installProfile([](J&) {});
        CameraSession rig;
        ASSERT_TRUE(rig.back && rig.front);
        auto back = rig.back->device();
        auto front = rig.front->device();
        auto backMin = back->activeVideoMinFrameDuration(), frontMin = front->activeVideoMinFrameDuration();
        auto log = testing_support::LogCapture::install();
        SystemPressureHandler::handleSystemPressure({c.level}, c.recording, rig.back);
        EXPECT_EQ(log->consoleLines(), c.lines);
        log->uninstall();
        // Throttling sets the back camera to a range of 15 to 20 fps: minimum duration 1/20 s,
        // maximum 1/15 s.
        if (c.throttled) {
            EXPECT_EQ(back->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 20));
            EXPECT_EQ(back->activeVideoMaxFrameDuration(), coremedia::CMTimeMake(1, 15));
        } else {
            EXPECT_EQ(back->activeVideoMinFrameDuration(), backMin);
        }
        // In every case the front camera's duration is left as it was.
        EXPECT_EQ(front->activeVideoMinFrameDuration(), frontMin);
    }
}

TEST(SystemPressureHandlerTests, LockFailureAndMissingBackCameraAreReportedWithoutAChange)
{
    // Only the back camera fails to lock, so the first call logs the warning and then the lock
    // line.
    installProfile([](J& j) { j["cameras"][1]["fail"] = J{{"lock", true}}; });
    CameraSession rig;
    ASSERT_TRUE(rig.back);
    auto back = rig.back->device();
    auto before = back->activeVideoMinFrameDuration();
    std::string lockLine = lockFailureLine(*back);
    const std::string warning = "WARNING: Reached elevated system pressure level: serious. Throttling frame rate.";
    auto log = testing_support::LogCapture::install();
    SystemPressureHandler::handleSystemPressure({AVCaptureSystemPressureLevel::serious}, false, rig.back);
    // With no back input, the warning is still logged and nothing else happens, which gives the
    // third expected line.
    SystemPressureHandler::handleSystemPressure({AVCaptureSystemPressureLevel::serious}, false, nullptr);
    EXPECT_EQ(log->consoleLines(), (std::vector<std::string>{warning, lockLine, warning}));
    EXPECT_EQ(back->activeVideoMinFrameDuration(), before);
}
