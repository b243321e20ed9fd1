// bench-meter: what one level update of the camera screen's microphone meter costs the main
// thread. The 8-bar meter, 8 × 32 points with its 0.1 s linear animation, sits at the lower left
// of a 390 × 844 window over a plain backdrop; each update writes a new level (a sweep with some
// noise, as speech gives), re-evaluates the meter, moves the platform clock by 1/15 s (the
// screen writes the level 15 times a second; the clock is a manual one, so the run does not wait)
// and lets the window paint. Prints one JSON line with the median, 95th percentile and maximum
// milliseconds per update and the evaluations seen; exits 1 when the median is 0.5 ms or more or
// when an update was not evaluated.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench-meter [--updates N] [--screenshot picture.png]

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/app/MainLoopTurn.h"
#include "Bivista_Pro/app/LevelMeter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/swiftui/UIHostingView.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/UIWindowScene.h"

namespace {

using bench::turn;
using bench::at;

using Clock = std::chrono::steady_clock;



} // namespace

int main(int argc, char** argv)
{
    int updates = 600;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--updates") && i + 1 < argc)
            updates = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
            screenshot = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("BIVISTA_HOME")) {
        auto home = std::filesystem::temp_directory_path() / "bivista-bench-home";
        std::filesystem::create_directories(home);
        setenv("BIVISTA_HOME", home.c_str(), 1);
    }
    QApplication application(argc, argv);
    foundation::ManualRunLoop loop;

    auto scene = uikit::UIWindowScene::make({}, nullptr);
    auto window = uikit::UIWindow::make(scene);
    window->setFrame({0, 0, 390, 844});
    window->setBackgroundColor(uikit::UIColor{0.1, 0.1, 0.12, 1});
    window->makeKeyAndVisible();
    auto model = std::make_shared<bivista::MeteringModel>();
    auto meter = swiftui::UIHostingView::make(
        bivista::LevelMeter(model, 8).frame({.width = 8, .height = 32}).animation(swiftui::Animation::linear(0.1)));
    meter->setFrame({16, 640, 8, 32});
    window->addSubview(meter);
    turn();

    constexpr int kWarm = 30;
    std::vector<double> milliseconds;
    const int evaluationsBefore = meter->evaluationCount();
    for (int i = 0; i < kWarm + updates; ++i) {
        const double level = 0.5 + 0.45 * std::sin(i * 0.21) + 0.05 * std::sin(i * 1.7);
        const auto start = Clock::now();
        model->percentage.set(static_cast<float>(level));
        meter->updateNow();
        loop.advance(1.0 / 15);
        turn();
        const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i >= kWarm)
            milliseconds.push_back(spent);
    }
    const int evaluations = meter->evaluationCount() - evaluationsBefore;

    if (!screenshot.empty()) {
        if (auto png = window->snapshot()->pngData()) {
            std::ofstream out(screenshot, std::ios::binary);
            out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        }
    }
    const double median = at(milliseconds, 0.5);
    std::printf("{\"updates\": %d, \"medianMs\": %.4f, \"p95Ms\": %.4f, \"maxMs\": %.4f, \"evaluations\": %d}\n", updates,
        median, at(milliseconds, 0.95), at(milliseconds, 1.0), evaluations);
    return median < 0.5 && evaluations >= kWarm + updates ? 0 : 1;
}
