/*
 * Tests loading of device profiles. They check the embedded default's cameras and microphones, and
 * check that malformed or inconsistent profile files are refused with a message naming both the
 * file and the faulty member path. They also check that the BIVISTA_DEVICEPROFILE environment
 * setting picks the profile file. The variable is unset right after the call that reads it, so it
 * does not carry into other tests.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/OSLog.h"
#include "tests/support/TempHome.h"
#include "support/LogCapture.h"

using namespace avfoundation;

namespace {

// The embedded default with one change, as JSON text.
std::string defaultWith(const std::function<void(nlohmann::json&)>& change)
{
    // Starts from the embedded default's JSON, so each refused case differs from that profile only
    // by its one change.
    auto json = DeviceProfile::embeddedDefaultJSON();
    change(json);
    return json.dump();
}

} // namespace

TEST(DeviceProfileTests, TheEmbeddedDefaultHasTheDevicesTheEngineNeeds)
{
    const auto& p = DeviceProfile::embeddedDefault();
    ASSERT_EQ(p.cameras.size(), 4u);
    EXPECT_TRUE(p.multiCamSupported);
    // Formats must be in ascending size, so the first and last entries bound each camera's range;
    // activeFormat is an index into that list.
    for (const auto& c : p.cameras) {
        EXPECT_EQ(c.formats.front().width, 640);
        EXPECT_EQ(c.formats.back().width, 1920);
        EXPECT_EQ(c.formats.back().maxFrameRate, 30);
        EXPECT_EQ(c.activeFormat, 2);
    }
    ASSERT_FALSE(p.microphones.empty());
    EXPECT_EQ(p.microphones[0].ports.size(), 3u);
}

TEST(DeviceProfileTests, MalformedOrInconsistentProfilesAreRefusedNamingFileAndFault)
{
    using J = nlohmann::json;
    // Each fault is a fragment the error must contain, addressed by the member's path such as
    // cameras[0].formats[0].
    struct Case {
        const char* name;
        std::string text;
        const char* fault;
    } cases[] = {
        {"not JSON", "{\"version\": 1, ", "JSON"},
        {"no version", defaultWith([](J& j) { j.erase("version"); }), "version: must be 1"},
        {"misspelt member", defaultWith([](J& j) { j["camras"] = J::array(); }), "camras: is not a known member"},
        {"odd width", defaultWith([](J& j) { j["cameras"][0]["formats"] = J::array({{{"width", 641}, {"height", 480}}}); }),
            "cameras[0].formats[0]: width and height must be even"},
        {"descending formats",
            defaultWith([](J& j) {
                // Putting 1920 before 640 makes index 1 the first format smaller than the one
                // before it, which is where the fault must point.
                j["cameras"][2]["formats"] = J::array({{{"width", 1920}, {"height", 1080}}, {{"width", 640}, {"height", 480}}});
            }),
            "cameras[2].formats[1]: is smaller than the format before it"},
        {"active format out of range", defaultWith([](J& j) { j["cameras"][1]["activeFormat"] = 3; }),
            "cameras[1].activeFormat: must lie between 0 and 2"},
        {"repeated id", defaultWith([](J& j) { j["cameras"][1]["id"] = "back-ultrawide"; }),
            "cameras[1].id: repeats the id \"back-ultrawide\""},
        {"no front camera for multi-cam", defaultWith([](J& j) { j["cameras"].erase(3); }),
            "multiCamSupported: is true, but the cameras are not at both the back and the front"},
        {"camera by an unstable path",
            defaultWith([](J& j) { j["cameras"][0]["source"] = {{"kind", "v4l2"}, {"path", "/dev/video0"}}; }),
            "cameras[0].source.path: must be a stable /dev/v4l/by-id/ path"},
        {"tone above Nyquist", defaultWith([](J& j) { j["microphones"][0]["ports"][1]["toneHz"] = 30000; }),
            "microphones[0].ports[1].toneHz: must lie between 20 and 24000"},
        {"microphone without ports", defaultWith([](J& j) { j["microphones"][0]["ports"] = J::array(); }),
            "microphones[0].ports: must list at least one port"},
        {"wrong kind", defaultWith([](J& j) { j["cameras"][0]["torch"] = "yes"; }), "cameras[0].torch: must be true or false"},
    };
    auto dir = testing_support::makeTempDir("profiles");
    // Each case gets its own file named after it, so the message can be checked for that exact
    // path as well as the fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / (std::string(c.name) + ".json");
        testing_support::writeFile(path, c.text);
        auto loaded = DeviceProfile::load(path);
        ASSERT_FALSE(loaded);
        auto message = loaded.error().localizedDescription();
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    }
    // A file that does not exist is refused as well, and its name must still appear in the
    // message.
    auto missing = DeviceProfile::load(dir / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().localizedDescription().find("absent.json"), std::string::npos);
}

TEST(DeviceProfileTests, ARefusedProfileSettingIsLoggedAndTheDefaultIsUsed)
{
    // Installed before current() runs, so the refusal it logs is captured.
    auto log = testing_support::LogCapture::install();
    auto path = testing_support::makeTempDir("bad") / "profile.json";
    // "[]" is valid JSON but an array, so the refusal comes from the shape check ("must be an
    // object"), not from parsing.
    testing_support::writeFile(path, "[]");
    setenv("BIVISTA_DEVICEPROFILE", path.string().c_str(), 1);
    // A refused file does not make current() fail; it falls back to the embedded default, as
    // origin shows.
    auto profile = DeviceProfile::current();
    unsetenv("BIVISTA_DEVICEPROFILE");
    EXPECT_EQ(profile->origin, "embedded default");
    // Passes only if a single message carries both the path and the fault.
    bool named = false;
    for (const auto& m : log->messages())
        named = named || (m.find(path.string()) != std::string::npos && m.find("must be an object") != std::string::npos);
    EXPECT_TRUE(named);
}

TEST(DeviceProfileTests, AProfileFileNamedByTheSettingGivesItsDevices)
{
    auto path = testing_support::makeTempDir("good") / "profile.json";
    // A minimal profile with one front camera, a single 320×240 format at up to 15 frames a
    // second, and no microphones.
    testing_support::writeFile(path, R"({"version": 1, "multiCamSupported": false,
        "cameras": [{"id": "cam", "name": "Desk Camera", "position": "front",
                     "formats": [{"width": 320, "height": 240, "maxFrameRate": 15}]}],
        "microphones": []})");
    setenv("BIVISTA_DEVICEPROFILE", path.string().c_str(), 1);
    auto devices = AVCaptureDevice::devices();
    unsetenv("BIVISTA_DEVICEPROFILE");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->localizedName(), "Desk Camera");
    // A 15 fps maximum frame rate gives a minimum frame duration of 1/15 s.
    EXPECT_EQ(devices[0]->activeVideoMinFrameDuration(), coremedia::CMTimeMake(1, 15));
    // The empty microphones list leaves no default audio device.
    EXPECT_FALSE(AVCaptureDevice::defaultDevice(AVMediaType::audio));
}
