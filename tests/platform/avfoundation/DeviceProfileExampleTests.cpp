// The README's profile for two webcams and a microphone is taken from the page itself and loaded
// as the program loads a profile, so the page cannot drift from what the loader accepts.

#include <gtest/gtest.h>

#include <string>

#include "platform/avfoundation/DeviceProfile.h"
#include "tests/support/TempHome.h"

using namespace avfoundation;

namespace {

// The first JSON block after the heading, as the page shows it.
std::string exampleUnder(const std::string& page, const std::string& heading)
{
    const auto at = page.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return {};
    const std::string open = "```json\n";
    const auto start = page.find(open, at);
    const auto end = page.find("\n```\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return page.substr(start + open.size(), end + 1 - start - open.size());
}

} // namespace

TEST(DeviceProfileTests, TheReadmesProfileForTwoWebcamsAndAMicrophoneLoads)
{
    const auto example = exampleUnder(testing_support::readFile(BIVISTA_README), "### Two webcams and a microphone");
    ASSERT_FALSE(example.empty()) << "no example under the heading";
    const auto file = testing_support::makeTempDir("readme-profile") / "webcams.json";
    testing_support::writeFile(file, example);
    auto profile = DeviceProfile::load(file);
    ASSERT_TRUE(profile) << profile.error().localizedDescription();

    ASSERT_EQ(profile->cameras.size(), 2u);
    EXPECT_TRUE(profile->multiCamSupported);
    const AVCaptureDevicePosition sides[] = {AVCaptureDevicePosition::back, AVCaptureDevicePosition::front};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& camera = profile->cameras[i];
        SCOPED_TRACE(camera.uniqueID);
        EXPECT_EQ(camera.position, sides[i]);
        EXPECT_EQ(camera.type, AVCaptureDeviceType::builtInWideAngleCamera) << "what the program looks for at each side";
        EXPECT_EQ(camera.source.kind, DeviceProfileSource::Kind::v4l2);
        EXPECT_TRUE(camera.source.path.starts_with("/dev/v4l/by-id/")) << camera.source.path;
    }
    ASSERT_EQ(profile->microphones.size(), 1u);
    const auto& microphone = profile->microphones.front();
    EXPECT_EQ(microphone.source.kind, DeviceProfileSource::Kind::pulse);
    EXPECT_FALSE(microphone.source.path.empty());
    EXPECT_EQ(microphone.ports.size(), 3u);
}
