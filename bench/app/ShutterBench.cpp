// bench-shutter: how long the camera screen's main thread stands still when a recording stops and
// when a photo comes back, the two moments that make the last-taken thumbnail from a full-size
// 1080 × 1920 picture. The screen runs in a 390 × 844 window on the synthetic cameras (a manual
// clock: frames are pumped by the run, not by time); each round either records a few frames and
// stops with the record button's action, or hands the screen the 16-bit PNG of a composed frame as
// a photo result. Every turn of the main loop (Qt's events and the main queue, as the program
// turns it) is timed until the new thumbnail is shown; the longest turn is the longest stand-still.
// For scale it also times, on the main thread, the work that is done elsewhere: encoding the last
// composed picture and making the thumbnail of a PNG.
//
// A turn is timed twice: on the wall clock (what the user sees) and in the main thread's own CPU
// time (what the screen's code costs it). On a machine shared with other work the wall clock also
// counts the time the thread waited for a core; the CPU time does not.
//
// Prints one JSON line (milliseconds: the longest turn of each path by both clocks, and the inline
// costs) and exits 1 when a turn took 50 ms or more of the main thread's CPU time.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench-shutter [--rounds N] [--screenshot picture.png]

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/ImageCoding.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/UIWindowScene.h"
#include "bench/app/MainLoopTurn.h"

namespace {

using bench::turn;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's CPU time, milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest turn by each clock.
struct Longest {
    double wall = 0;
    double cpu = 0;
    void add(double wallMs, double cpuMs)
    {
        wall = std::max(wall, wallMs);
        cpu = std::max(cpu, cpuMs);
    }
};


// Turns the loop, timing each turn, until `done` holds (at most 10 s).
template <class Done>
void timeTurnsUntil(Longest& longest, Done done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < deadline) {
        const auto start = Clock::now();
        const double cpu = threadCpuMs();
        turn();
        longest.add(since(start), threadCpuMs() - cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            screenshot = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto home = std::filesystem::temp_directory_path() / ("bivista-bench-shutter-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("BIVISTA_HOME", home.c_str(), 1);
    QApplication application(argc, argv);
    foundation::ManualRunLoop loop;
    avfoundation::DeviceProfile::install(avfoundation::DeviceProfile::embeddedDefault());

    auto screen = std::make_shared<bivista::MainViewController>();
    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    window->setFrame({0, 0, 390, 844});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto& manager = *screen->camera()->manager();
    auto settle = [&] {
        loop.drain({manager.sessionQueue(), manager.dataOutputVideoQueue(), manager.dataOutputAudioQueue(), manager.composer()->queue()});
        turn();
    };
    for (int i = 0; i < 20 && !screen->camera()->isRunning(); ++i)
        settle();
    if (!screen->camera()->isRunning()) {
        std::fprintf(stderr, "bench-shutter: the camera did not start\n");
        return 2;
    }
    auto pumpFrame = [&] {
        manager.session()->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
        manager.session()->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
        settle();
    };
    pumpFrame();

    // What the screen hands elsewhere, timed where it would otherwise run.
    auto start = Clock::now();
    auto png = screen->camera()->previewFramePNGData();
    const double encodeMs = since(start);
    if (!png) {
        std::fprintf(stderr, "bench-shutter: no composed picture\n");
        return 2;
    }
    const auto picture = uikit::imageWithData(*png);
    start = Clock::now();
    auto small = uikit::thumbnailWithData(*png, static_cast<int>(40 * uikit::UIScreen::main().scale()));
    const double thumbnailMs = since(start);

    const auto& thumbnail = *screen->controls().lastTakenImageView;
    Longest stop, photo;
    // The call itself is the first stretch the main thread spends, then the turns until it shows.
    auto timed = [](Longest& longest, auto call) {
        const auto start = Clock::now();
        const double cpu = threadCpuMs();
        call();
        longest.add(since(start), threadCpuMs() - cpu);
    };
    for (int round = 0; round < rounds; ++round) {
        screen->toggleRecord();
        for (int frame = 0; frame < 3; ++frame)
            pumpFrame();
        loop.advance(2); // past the record button's lock
        const auto before = thumbnail.image();
        timed(stop, [&] { screen->toggleRecord(); });
        timeTurnsUntil(stop, [&] { return thumbnail.image() != before; });

        const auto shown = thumbnail.image();
        timed(photo, [&] { screen->handlePhotoResult(bivista::Camera::PhotoResult(std::vector<foundation::Data>{*png})); });
        timeTurnsUntil(photo, [&] { return thumbnail.image() != shown; });
        loop.advance(2);
        settle();
    }
    if (!screenshot.empty()) {
        if (auto picturePng = window->snapshot()->pngData()) {
            std::ofstream out(screenshot, std::ios::binary);
            out.write(reinterpret_cast<const char*>(picturePng->data()), static_cast<std::streamsize>(picturePng->size()));
        }
    }
    manager.session()->stopRunning();
    settle();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("{\"rounds\": %d, \"picture\": \"%dx%d\", \"stopLongestTurnMs\": %.2f, \"stopLongestTurnCpuMs\": %.2f, "
                "\"photoLongestTurnMs\": %.2f, \"photoLongestTurnCpuMs\": %.2f, \"inlineEncodeMs\": %.2f, "
                "\"inlineThumbnailMs\": %.2f, \"loadAverage\": %.1f}\n",
        rounds, picture ? picture->pixelWidth() : 0, picture ? picture->pixelHeight() : 0, stop.wall, stop.cpu, photo.wall, photo.cpu,
        encodeMs, thumbnailMs, load[0]);
    return stop.cpu < 50 && photo.cpu < 50 && small ? 0 : 1;
}
