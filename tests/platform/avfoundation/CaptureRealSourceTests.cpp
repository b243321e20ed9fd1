// Cameras and microphones that read real media through libavformat: a video file here (a small
// YUV4MPEG file written by the test), and the refusal of devices that cannot be opened.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/avfoundation/CaptureFixture.h"
#include "tests/support/TempHome.h"

using namespace avfoundation;

namespace {

// Three 64 × 48 frames of flat grey, darkest first.
std::filesystem::path writeGreyMovie()
{
    // The movie is written into a fresh temporary folder, so each run starts with a new file.
    auto path = testing_support::makeTempDir("movie") / "grey.y4m";
    std::ofstream out(path, std::ios::binary);
    // The header gives 64 × 48 pixels at 30 frames per second, progressive, square pixels and
    // 4:4:4 chroma, so every frame carries three full-size planes.
    out << "YUV4MPEG2 W64 H48 F30:1 Ip A1:1 C444\n";
    // The luma values rise, so each picture is brighter than the one before.
    for (int luma : {40, 120, 200}) {
        out << "FRAME\n";
        // 3 072 bytes of luma, then 6 144 bytes of neutral chroma at 128 for U and V, which keeps
        // each frame colourless.
        out << std::string(64 * 48, static_cast<char>(luma)) << std::string(2 * 64 * 48, static_cast<char>(128));
    }
    return path;
}

// Starts from the embedded default and changes only cameras[1], which the tests reach as the back
// camera; its active format is removed so it is not taken from the default.
void installCameraSource(const nlohmann::json& source, const nlohmann::json& formats)
{
    auto json = DeviceProfile::embeddedDefaultJSON();
    json["cameras"][1]["source"] = source;
    json["cameras"][1]["formats"] = formats;
    json["cameras"][1].erase("activeFormat");
    auto profile = DeviceProfile::parse(json, "real sources");
    ASSERT_TRUE(profile) << profile.error().localizedDescription();
    DeviceProfile::install(*profile);
}

int greyAt(const corevideo::CVPixelBuffer& image, int x, int y)
{
    // Assumes 4 bytes per pixel; for example, x = 24 reads byte 97 of the row.
    return image.row(y)[4 * x + 1]; // green, of an equal-channel grey
}

} // namespace

// Four pumps over a three-frame file: the fourth picture has to be the first one again.
TEST(CaptureRealSourceTests, AFileCameraDeliversTheMoviesPicturesInALoopTurnedAsAsked)
{
    foundation::ManualRunLoop loop;
    auto movie = writeGreyMovie();
    installCameraSource({{"kind", "file"}, {"path", movie.string()}},
        nlohmann::json::array({{{"width", 64}, {"height", 48}}}));
    capture_testing::Rig rig(false);
    std::string problem;
    ASSERT_TRUE(rig.wire(problem)) << problem;
    rig.session->startRunning();
    for (int i = 0; i < 4; ++i) {
        // Moves the clock on by exactly one frame period, so each pump must produce exactly one
        // picture.
        loop.advance(1.0 / 30);
        ASSERT_EQ(rig.session->pumpVideo(rig.back), 1) << "picture " << i;
        // A picture that arrives while the delegate is still busy is dropped as late, so let
        // each one through before the next.
        rig.drain();
    }
    auto frames = rig.recorder->from(rig.backVideo);
    ASSERT_EQ(frames.size(), 4u);
    std::vector<int> greys;
    for (const auto& f : frames) {
        auto image = f.buffer->imageBuffer();
        EXPECT_EQ(image->width(), 48); // portrait
        EXPECT_EQ(image->height(), 64);
        // Samples near the centre of the upright 48 × 64 picture.
        greys.push_back(greyAt(*image, 24, 32));
    }
    EXPECT_LT(greys[0], greys[1]);
    EXPECT_LT(greys[1], greys[2]);
    // The first and fourth pictures only have to agree within 2, not exactly.
    EXPECT_NEAR(greys[3], greys[0], 2) << "the file starts over";
}

TEST(CaptureRealSourceTests, ASourceThatCannotBeOpenedIsReportedAsARuntimeError)
{
    foundation::ManualRunLoop loop;
    const auto folder = testing_support::makeTempDir("sources");
    testing_support::writeFile(folder / "notes.txt", "Not a movie, only a few words of text.\n");
    // A null source leaves that device as the default profile describes it.
    struct Case {
        const char* name;
        nlohmann::json cameraSource;
        nlohmann::json microphoneSource;
    } cases[] = {
        {"missing file", {{"kind", "file"}, {"path", "/nonexistent/movie.mp4"}}, nullptr},
        {"device", {{"kind", "file"}, {"path", "/dev/zero"}}, nullptr},
        {"text file", {{"kind", "file"}, {"path", (folder / "notes.txt").string()}}, nullptr},
        {"folder", {{"kind", "file"}, {"path", folder.string()}}, nullptr},
        {"missing PulseAudio source", nullptr, {{"kind", "pulse"}, {"name", "bivista-no-such-source"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = DeviceProfile::embeddedDefaultJSON();
        if (!c.cameraSource.is_null())
            json["cameras"][1]["source"] = c.cameraSource;
        if (!c.microphoneSource.is_null())
            json["microphones"][0]["source"] = c.microphoneSource;
        DeviceProfile::install(*DeviceProfile::parse(json, c.name));
        capture_testing::Rig rig(false);
        std::string problem;
        ASSERT_TRUE(rig.wire(problem)) << problem;
        std::vector<std::string> errors;
        // Listens only to runtime errors from this rig's session and keeps each error's
        // description.
        auto token = foundation::NotificationCenter::defaultCenter().addObserver(AVCaptureSessionRuntimeErrorNotification,
            rig.session.get(), nullptr, [&](const foundation::Notification& n) {
                if (const auto* e = n.value<foundation::NSError>(AVCaptureSessionErrorKey))
                    errors.push_back(e->localizedDescription());
            });
        rig.session->startRunning();
        loop.advance(1.0 / 30);
        // A source that cannot be opened yields no buffer, and the one error notification is
        // checked next.
        if (!c.cameraSource.is_null())
            EXPECT_EQ(rig.session->pumpVideo(rig.back), 0);
        else
            EXPECT_EQ(rig.session->pumpAudio(rig.microphone), 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Cannot open"), std::string::npos) << errors[0];
        // The other camera goes on.
        EXPECT_EQ(rig.session->pumpVideo(rig.front), 1);
        // Stopped before the next case installs its own profile and builds a fresh rig.
        rig.session->stopRunning();
    }
}

// A V4L2 camera whose device path is absent stays listed under its id but counts as not connected.
TEST(CaptureRealSourceTests, AV4L2CameraWhosePathIsAbsentIsNotConnected)
{
    auto json = DeviceProfile::embeddedDefaultJSON();
    json["cameras"][1]["source"] = {{"kind", "v4l2"}, {"path", "/dev/v4l/by-id/usb-Bivista-Absent-video-index0"}};
    DeviceProfile::install(*DeviceProfile::parse(json, "unplugged camera"));
    auto camera = AVCaptureDevice::device("back-wide");
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->isConnected());
    // The default-device lookup passes over the unconnected camera and returns nothing.
    EXPECT_FALSE(AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaType::video,
        AVCaptureDevicePosition::back));
    auto input = AVCaptureDeviceInput::create(camera);
    ASSERT_FALSE(input);
    // Making an input for it fails, and the error says the device is not connected.
    EXPECT_NE(input.error().localizedDescription().find("not connected"), std::string::npos);
}
