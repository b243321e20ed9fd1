/*
 * Checks the capture lookups against the installed device profile, edits that profile through its
 * JSON, and checks frame-rate setting, orientation mapping and rotation transforms. connectionOf
 * builds a connection from a device's first input port to a data output that matches its media
 * type.
 */
#include "VeRorere/CaptureDevices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numbers>

#include "platform/avfoundation/AVCaptureInput.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/avfoundation/DeviceProfile.h"

using namespace verorere;
using namespace avfoundation;

namespace {
// Keeps the devices' order, so the comparisons below also check the order of each lookup.
std::vector<std::string> ids(const DeviceList& devices)
{
    std::vector<std::string> result;
    for (const auto& d : devices)
        result.push_back(d->uniqueID());
    return result;
}

std::shared_ptr<AVCaptureConnection> connectionOf(const DeviceRef& device, AVCaptureVideoOrientation orientation)
{
    auto input = AVCaptureDeviceInput::create(device);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(input);
    std::shared_ptr<AVCaptureOutput> output;
    if (device->hasMediaType(AVMediaType::video))
        output = AVCaptureVideoDataOutput::create();
    else
        output = AVCaptureAudioDataOutput::create();
    auto connection = AVCaptureConnection::create({(*input)->ports().front()}, output);
    connection->setVideoOrientation(orientation);
    // Keep the input alive with the connection's port for the test's duration.
    static std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs;
    inputs.push_back(*input);
    return connection;
}
} // namespace

TEST(CaptureDevicesTests, LookUpsFindTheDefaultProfilesDevices)
{
    EXPECT_EQ(ids(backCamerasWithUltraWide()), (std::vector<std::string>{"back-ultrawide", "back-wide", "back-telephoto"}));
    EXPECT_EQ(ids(backCamerasWithDual()), (std::vector<std::string>{"back-wide", "back-telephoto"}));
    EXPECT_EQ(ids(frontCameras()), (std::vector<std::string>{"front-wide"}));
    EXPECT_EQ(frontCamera()->uniqueID(), "front-wide");
    EXPECT_EQ(backUltraWideCamera()->uniqueID(), "back-ultrawide");
    EXPECT_EQ(backWideAngleCamera()->uniqueID(), "back-wide");
    EXPECT_EQ(backTelephotoCamera()->uniqueID(), "back-telephoto");
    EXPECT_EQ(frontWideAngleCamera()->uniqueID(), "front-wide");
    // The default profile has separate back lenses but no dual or triple device.
    EXPECT_FALSE(backDualCamera());
    EXPECT_FALSE(backTripleCamera());
    EXPECT_EQ(defaultMicrophone()->uniqueID(), "builtin-microphone");
}

TEST(CaptureDevicesTests, ADeviceWithOnlyAWideBackCameraHasNoOtherLenses)
{
    auto json = DeviceProfile::embeddedDefaultJSON();
    // Erasing the higher index first keeps index 0 pointing at the same entry. Erasing 0 first
    // would shift the rest down by one.
    json["cameras"].erase(2);
    json["cameras"].erase(0);
    // Installing replaces the profile that the lookups read, so every lookup below sees the edited
    // camera list.
    DeviceProfile::install(*DeviceProfile::parse(json, "wide only"));
    EXPECT_FALSE(backUltraWideCamera());
    EXPECT_FALSE(backTelephotoCamera());
    EXPECT_TRUE(backWideAngleCamera());
}

TEST(CaptureDevicesTests, SetFrameRateHoldsTheCameraBetweenTheRates)
{
    auto camera = backWideAngleCamera();
    // The arguments are minimum and maximum frames per second. The shortest frame duration is 1 /
    // max = 1/20 s, and the longest is 1 / min = 1/15 s.
    ASSERT_TRUE(setFrameRate(*camera, 15, 20));
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 20));
    EXPECT_EQ(camera->activeVideoMaxFrameDuration(), coremedia::CMTimeMake(1, 15));
    // The configuration lock is released again after a successful change.
    EXPECT_FALSE(camera->isLockedForConfiguration());
    // Rejected: a zero minimum, a minimum above the maximum, and a negative maximum. Each leaves
    // the earlier 1/20 in place.
    for (auto [min, max] : {std::pair{0, 20}, std::pair{20, 15}, std::pair{15, -1}}) {
        EXPECT_FALSE(setFrameRate(*camera, min, max)) << min << "…" << max;
        EXPECT_EQ(camera->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 20));
    }

    auto json = DeviceProfile::embeddedDefaultJSON();
    // The camera is fetched again after install, because device objects come from the installed
    // profile.
    json["cameras"][1]["fail"] = {{"lock", true}};
    DeviceProfile::install(*DeviceProfile::parse(json, "no lock"));
    auto locked = backWideAngleCamera();
    auto result = setFrameRate(*locked, 15, 20);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().localizedDescription().empty());
    // The camera keeps its starting duration, so nothing was applied without the lock.
    EXPECT_EQ(locked->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 30));
}

TEST(CaptureDevicesTests, RotationAnglesAndOrientations)
{
    const double pi = std::numbers::pi;
    // Raw values 1 to 4 map to angles. Any other value, such as 7, gives 0, while videoOrientation
    // gives nothing for 0, 5 and 6.
    EXPECT_EQ(rotationAngle(1), 0);
    EXPECT_EQ(rotationAngle(2), pi);
    EXPECT_EQ(rotationAngle(3), -pi / 2);
    EXPECT_EQ(rotationAngle(4), pi / 2);
    EXPECT_EQ(rotationAngle(7), 0);
    EXPECT_EQ(videoOrientation(1), AVCaptureVideoOrientation::portrait);
    EXPECT_EQ(videoOrientation(2), AVCaptureVideoOrientation::portraitUpsideDown);
    EXPECT_EQ(videoOrientation(3), AVCaptureVideoOrientation::landscapeRight);
    EXPECT_EQ(videoOrientation(4), AVCaptureVideoOrientation::landscapeLeft);
    for (int raw : {0, 5, 6})
        EXPECT_FALSE(videoOrientation(raw));
}

TEST(CaptureDevicesTests, RotationTransformTurnsFromTheConnectionsOrientation)
{
    const double pi = std::numbers::pi;
    auto back = connectionOf(backWideAngleCamera(), AVCaptureVideoOrientation::portrait);
    auto front = connectionOf(frontWideAngleCamera(), AVCaptureVideoOrientation::portrait);
    struct Case {
        const char* name;
        std::shared_ptr<AVCaptureConnection> connection;
        AVCaptureVideoOrientation target;
        CGAffineTransform expected;
    } cases[] = {
        {"back to portrait", back, AVCaptureVideoOrientation::portrait, CGAffineTransform::identity()},
        {"back to landscape right", back, AVCaptureVideoOrientation::landscapeRight, CGAffineTransform::rotation(-pi / 2)},
        {"back to upside down", back, AVCaptureVideoOrientation::portraitUpsideDown, CGAffineTransform::rotation(pi)},
        {"front to upside down", front, AVCaptureVideoOrientation::portraitUpsideDown, CGAffineTransform::rotation(-pi)},
        {"front to landscape left", front, AVCaptureVideoOrientation::landscapeLeft, CGAffineTransform::rotation(-pi / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rotationTransform(*c.connection, c.target), c.expected);
    }
    // A connection without video, or without any ports, gets the identity whatever the target
    // orientation.
    auto microphone = connectionOf(defaultMicrophone(), AVCaptureVideoOrientation::portrait);
    EXPECT_TRUE(rotationTransform(*microphone, AVCaptureVideoOrientation::landscapeLeft).isIdentity());
    auto unconnected = AVCaptureConnection::create(std::vector<std::shared_ptr<AVCaptureInputPort>>{}, AVCaptureVideoDataOutput::create());
    EXPECT_TRUE(rotationTransform(*unconnected, AVCaptureVideoOrientation::landscapeLeft).isIdentity());
}
