/*
 * Sets up one process-wide QApplication, pumps Qt events and the main run loop together, and
 * resolves and writes screenshot files. Problems are reported as non-fatal test failures. runFor
 * repeats pumpEvents against the real clock, and saveScreenshot gets its path from screenshotPath.
 */
#include "support/interface/QtTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"

namespace testing_support {

void ensureQtApplication(const std::string& x11Display)
{
    // A later call, even with another display, keeps the first application and its platform.
    if (QApplication::instance())
        return;
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "interface-tests";
    static char* argv[] = {name, nullptr};
    // The environment must be set before construction, since Qt picks its platform plugin then.
    if (x11Display.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", x11Display.c_str(), 1);
    }
    static auto* application = new QApplication(argc, argv); // lives as long as the test process
    (void)application;
}

void pumpEvents()
{
    constexpr int kQuietRounds = 2;
    constexpr int kMaximumRounds = 1000;
    int quiet = 0;
    for (int round = 0; round < kMaximumRounds && quiet < kQuietRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto ran = foundation::RunLoop::main().runUntilIdle();
        // A round is quiet only when the run loop ran nothing and has nothing pending. Two quiet
        // rounds in a row end the pump, a busy round resets the count, and 1000 rounds cap a loop
        // that never settles.
        quiet = ran == 0 && !foundation::RunLoop::main().hasPendingWork() ? quiet + 1 : 0;
    }
}

bool runFor(double seconds, const std::function<bool()>& until)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // until is checked before each pump and once more after the deadline, so a condition met
        // during the last pump still counts.
        if (until && until())
            return true;
        pumpEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return until && until();
}

std::string screenshotPath(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder;
    if (const char* chosen = std::getenv("BIVISTA_SHOTS_DIR"); chosen && *chosen) {
        folder = chosen;
    } else {
        const auto program = fs::canonical("/proc/self/exe", error);
        if (error) {
            ADD_FAILURE() << "screenshot " << name << ": cannot find the test program: " << error.message();
            return {};
        }
        // With the executable at build/bin/test, this gives build/screenshots.
        folder = program.parent_path().parent_path() / "screenshots";
    }
    fs::create_directories(folder, error);
    if (error) {
        ADD_FAILURE() << "screenshot " << name << ": cannot make " << folder.string() << ": " << error.message();
        return {};
    }
    return (folder / name).string();
}

void saveScreenshot(const uikit::UIImage& picture, const std::string& name)
{
    const std::string path = screenshotPath(name);
    if (path.empty())
        return;
    const auto png = picture.pngData();
    if (!png) {
        ADD_FAILURE() << "screenshot " << name << ": the picture does not encode as PNG";
        return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    out.close();
    // Checked after close, so a failed final flush is reported as well.
    if (!out) {
        ADD_FAILURE() << "screenshot " << name << ": cannot write " << path;
        return;
    }
    std::cout << "screenshot: " << path << "\n";
}

} // namespace testing_support
