// The program's window on a real desktop: an X server of the test's own with a window manager
// (openbox), driven with xdotool as a person drives it: where the window manager puts the first
// window on laptops' screens (one under a desktop's panel) and whether its title bar moves it, the camera screen at window
// sizes from the smallest to a large desktop's and maximised, and a recording that goes on while
// the window is minimised and stops, saved, when the machine goes to sleep.
//
// Each test needs a process of its own (CTest gives it one): the Qt application of the process
// lives on the test's own display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "Bivista_Pro/app/AppDelegate.h"
#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/SceneDelegate.h"
#include "Bivista_Pro/engine/App.h"
#include "ProgramScreenFixture.h"
#include "ScreenFrames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/ApplicationManifest.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ApplicationHost.h"
#include "support/MovieReader.h"
#include "support/PrivateBus.h"
#include "support/interface/QtTestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowManager.h"

namespace fs = std::filesystem;
using testing_support::runFor;

namespace {

// An X server of the given size with openbox on it (its work area ending `panel` pixels above the
// screen's bottom, as under a desktop's panel), and this process's Qt application on it.
struct Desktop {
    testing_support::VirtualDisplay display;
    std::optional<testing_support::WindowManager> manager;

    explicit Desktop(const std::string& size, int panel = 0) : display(size)
    {
        if (display.display().empty())
            return;
        manager.emplace(display.display(), panel);
        if (manager->ready())
            testing_support::ensureQtApplication(display.display());
    }
    bool ready() const { return manager && manager->ready(); }
    std::string reason() const { return manager ? manager->reason() : "Xvfb could not be started"; }
    std::string run(const std::string& command) const { return testing_support::commandOutput(manager->x(command)); }
};

std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

bool framed(QWidget* window)
{
    auto* handle = window->windowHandle();
    return handle && handle->isExposed() && handle->frameMargins().top() > 0;
}

// The screen as the X server shows it, window manager's frames included, or a part of it.
void saveScreen(const std::string& name, const QRect& part = {})
{
    auto* screen = QGuiApplication::primaryScreen();
    const QRect r = part.isNull() ? screen->geometry() : part;
    const QImage picture = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    const std::string path = testing_support::screenshotPath(name);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    std::printf("screenshot: %s\n", path.c_str());
}

std::string windowId(QWidget* window)
{
    return std::to_string(window->winId());
}

struct LaptopScreen {
    const char* size;
    int panel; // pixels of a panel at the screen's bottom
    const char* screenshot;
};

void PrintTo(const LaptopScreen& screen, std::ostream* out)
{
    *out << screen.size << (screen.panel ? " under a " + std::to_string(screen.panel) + "-pixel panel" : std::string());
}

class LaptopScreenE2ETests : public testing::TestWithParam<LaptopScreen> {};

// The work area as the window manager announces it on the root window: x, y, width, height.
QRect announcedWorkArea(const Desktop& desktop)
{
    int x = 0, y = 0, width = 0, height = 0;
    const std::string text = desktop.run("xprop -root _NET_WORKAREA");
    const auto equals = text.find('=');
    if (equals == std::string::npos || std::sscanf(text.c_str() + equals + 1, " %d, %d, %d, %d", &x, &y, &width, &height) != 4)
        return {};
    return {x, y, width, height};
}

} // namespace

// The window used to ask for 0,0 as placed by the program and to open 844 points tall: on a
// 1366 × 768 screen its title bar lay above the screen and its controls below it. Then its
// smallest size, 336 × 728, overflowed every screen lower than about 760 pixels: under a
// 40-pixel panel on 1366 × 768, and on 1280 × 720 and 1024 × 600, the record button lay under
// the panel or off the screen.
TEST_P(LaptopScreenE2ETests, OnALaptopScreenTheFirstWindowLiesWholeInTheWorkAreaWithItsTitleBarWhichMovesIt)
{
    const LaptopScreen laptop = GetParam();
    Desktop desktop(laptop.size, laptop.panel);
    if (!desktop.ready())
        GTEST_SKIP() << desktop.reason();
    // The window manager may announce its work area after the window has opened: the window
    // then fits it again.
    testing_support::ProgramScreen f;
    QWidget* w = f.widget();
    auto* screen = QGuiApplication::primaryScreen();
    runFor(10, [&] { return screen->availableGeometry() == announcedWorkArea(desktop); });
    const QRect room = screen->availableGeometry();
    EXPECT_EQ(room, announcedWorkArea(desktop)) << "Qt follows _NET_WORKAREA: " << describe(room) << " against "
                                                << describe(announcedWorkArea(desktop));
    EXPECT_EQ(screen->geometry().height() - room.height(), laptop.panel);
    const auto minimum = bivista::MainViewController::minimumWindowSize();
    auto expectedSize = [&] {
        const QMargins m = w->windowHandle()->frameMargins();
        const auto size = uikit::UIWindow::firstSize({double(room.width()), double(room.height())},
            {double(m.top()), double(m.left()), double(m.bottom()), double(m.right())});
        return QSize(int(size.width), int(size.height)).expandedTo(QSize(int(minimum.width), int(minimum.height)));
    };
    auto fitted = [&] { return framed(w) && w->size() == expectedSize() && room.contains(w->frameGeometry()); };
    runFor(20, fitted);
    ASSERT_TRUE(framed(w)) << "the window manager framed the window";
    EXPECT_TRUE(fitted()) << "frame " << describe(w->frameGeometry()) << ", window " << describe(w->geometry()) << " on "
                          << describe(room);
    EXPECT_TRUE(room.contains(w->frameGeometry())) << "the window and its frame in the work area";
    EXPECT_LT(w->frameGeometry().top(), w->geometry().top()) << "a title bar above the window";
    std::printf("work area %s: frame %s, window %s\n", describe(room).c_str(), describe(w->frameGeometry()).c_str(),
        describe(w->geometry()).c_str());
    f.settle();
    EXPECT_EQ(testing_support::layoutFaults(*f.screen, {double(w->width()), double(w->height())}), std::vector<std::string>{});
    // The record button, whole on the screen and in the work area.
    const auto& record = f.screen->controls().recordButton;
    const auto r = record->convertRect(record->bounds(), nullptr);
    const QRect button(w->mapToGlobal(QPoint(int(r.x), int(r.y))), QSize(int(r.width), int(r.height)));
    EXPECT_TRUE(room.contains(button)) << "record button " << describe(button);
    f.pumpFrame();
    runFor(0.5);
    saveScreen(laptop.screenshot);

    // Dragged by its title bar, as a person moves a window.
    const QRect before = w->frameGeometry();
    const int titleY = before.top() + w->windowHandle()->frameMargins().top() / 2;
    const int grabX = before.left() + before.width() / 2;
    const int dx = before.left() > room.width() / 2 ? -300 : 300;
    desktop.run("xdotool mousemove " + std::to_string(grabX) + " " + std::to_string(titleY) + " mousedown 1 sleep 0.2 mousemove "
        + std::to_string(grabX + dx / 2) + " " + std::to_string(titleY) + " sleep 0.2 mousemove " + std::to_string(grabX + dx) + " "
        + std::to_string(titleY) + " sleep 0.2 mouseup 1");
    runFor(10, [&] { return std::abs(w->frameGeometry().left() - before.left() - dx) <= 2; });
    EXPECT_NEAR(w->frameGeometry().left(), before.left() + dx, 2) << "moved from " << describe(before) << " to "
                                                                  << describe(w->frameGeometry());
    EXPECT_EQ(w->frameGeometry().top(), before.top());
}

INSTANTIATE_TEST_SUITE_P(Screens, LaptopScreenE2ETests,
    testing::Values(LaptopScreen{"1366x768", 0, "1366x768.png"}, LaptopScreen{"1366x768", 40, "1366x768-panel-40.png"},
        LaptopScreen{"1280x720", 0, "1280x720.png"}, LaptopScreen{"1024x600", 0, "1024x600.png"}),
    [](const testing::TestParamInfo<LaptopScreen>& info) {
        return std::string(info.param.size) + (info.param.panel ? "WithPanel" : "");
    });

// Sized by the window manager from the smallest size to a large desktop's, portrait and landscape,
// and asked for less than the smallest: every control shows in the phone's column, apart.
TEST(DesktopWindowE2ETests, AtEveryWindowSizeTheControlsLieApartInTheColumn)
{
    Desktop desktop("2700x2700");
    if (!desktop.ready())
        GTEST_SKIP() << desktop.reason();
    testing_support::ProgramScreen f;
    QWidget* w = f.widget();
    runFor(20, [&] { return framed(w); });
    ASSERT_TRUE(framed(w));
    const auto minimum = bivista::MainViewController::minimumWindowSize();
    struct Size {
        int width, height; // asked for
        const char* screenshot;
    };
    const Size sizes[] = {{200, 300, nullptr}, {int(minimum.width), int(minimum.height), "minimum.png"}, {390, 844, nullptr},
        {400, 700, nullptr}, {600, 800, nullptr}, {1000, 1000, "1000x1000.png"}, {1366, 768, nullptr}, {1920, 1080, nullptr},
        {1080, 1920, nullptr}, {1440, 2560, nullptr}, {2560, 1440, nullptr}};
    for (const auto& size : sizes) {
        const QSize expected = QSize(size.width, size.height).expandedTo(QSize(int(minimum.width), int(minimum.height)));
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        desktop.run("xdotool windowsize " + windowId(w) + " " + std::to_string(size.width) + " " + std::to_string(size.height));
        runFor(10, [&] { return w->size() == expected; });
        ASSERT_EQ(w->size(), expected) << "the window manager holds the smallest size";
        f.settle();
        EXPECT_EQ(testing_support::layoutFaults(*f.screen, {double(expected.width()), double(expected.height())}),
            std::vector<std::string>{});
        if (size.screenshot) {
            f.pumpFrame();
            runFor(0.5);
            saveScreen(size.screenshot, w->frameGeometry());
        }
    }
}

// Maximised by a double click on its title bar, as a person does.
TEST(DesktopWindowE2ETests, MaximisedOnAFullHDScreenTheColumnStandsInTheMiddle)
{
    Desktop desktop("1920x1080");
    if (!desktop.ready())
        GTEST_SKIP() << desktop.reason();
    testing_support::ProgramScreen f;
    QWidget* w = f.widget();
    runFor(20, [&] { return framed(w); });
    ASSERT_TRUE(framed(w));
    const QRect frame = w->frameGeometry();
    desktop.run("xdotool mousemove " + std::to_string(frame.center().x()) + " " + std::to_string(frame.top() + w->windowHandle()->frameMargins().top() / 2)
        + " click --repeat 2 --delay 100 1");
    runFor(10, [&] { return w->isMaximized() && w->width() > 1800; });
    ASSERT_TRUE(w->isMaximized()) << describe(w->frameGeometry());
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->frameGeometry().width(), room.width());
    f.settle();
    EXPECT_EQ(testing_support::layoutFaults(*f.screen, {double(w->width()), double(w->height())}), std::vector<std::string>{});
    f.pumpFrame();
    runFor(0.5);
    saveScreen("maximised-1920x1080.png");

    // The layout panel opens across the column, not across the whole screen.
    f.tap(f.screen->controls().layoutButton);
    f.loop.advance(1);
    f.settle();
    const auto panel = testing_support::inWindow(*f.screen->layoutPanel());
    const auto column = f.screen->columnFrame();
    EXPECT_TRUE(f.screen->layoutPanel()->isDescendant(*f.screen->view()));
    EXPECT_NEAR(panel.x, column.x, 1e-6);
    EXPECT_NEAR(panel.width, column.width, 1e-6);
    EXPECT_NEAR(panel.y + panel.height, column.y + column.height, 1e-6);
    runFor(0.5);
    saveScreen("maximised-1920x1080-layout-panel.png");
}

namespace {

// logind on the private bus: it tells the machine goes to sleep and wakes.
class FakeLogind {
public:
    FakeLogind() { m_ok = sd_bus_open_user(&m_bus) >= 0 && sd_bus_request_name(m_bus, "org.freedesktop.login1", 0) >= 0; }
    ~FakeLogind() { sd_bus_flush_close_unref(m_bus); }
    bool ok() const { return m_ok; }
    void prepareForSleep(bool sleeping)
    {
        ASSERT_GE(sd_bus_emit_signal(m_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                      int(sleeping)),
            0);
        ASSERT_GE(sd_bus_flush(m_bus), 0);
    }

private:
    sd_bus* m_bus = nullptr;
    bool m_ok = false;
};

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".mov")
            movies.push_back(entry.path());
    return movies;
}

// The program as UIApplicationMain starts it, on the real clock. Held by a unique pointer, as its
// finished handler writes into it.
struct RunningProgram {
    std::shared_ptr<uikit::ApplicationHost> host;
    std::optional<int> finished;
    std::shared_ptr<bivista::MainViewController> screen;
    QWidget* window = nullptr;
};

std::unique_ptr<RunningProgram> launchProgram(bool watchDesktopSession)
{
    auto program = std::make_unique<RunningProgram>();
    bivista::registerApplicationClasses();
    auto manifest = uikit::ApplicationManifest::read(*foundation::Bundle::main());
    program->host = uikit::ApplicationHost::create({manifest, "AppDelegate", {}, watchDesktopSession});
    program->host->setFinishedHandler([raw = program.get()](int status) { raw->finished = status; });
    program->host->launch();
    auto delegate = std::dynamic_pointer_cast<bivista::SceneDelegate>(program->host->scene()->delegate());
    program->screen = std::dynamic_pointer_cast<bivista::MainViewController>(delegate->window()->rootViewController());
    program->window = static_cast<QWidget*>(delegate->window()->widget());
    return program;
}

} // namespace

// Minimising used to stop the recording and save it, silently: the rest of a long recording was
// lost. Now the window manager only takes the focus; the machine going to sleep is what stops it.
TEST(DesktopWindowE2ETests, ARecordingGoesOnWhileMinimisedAndTheMachinesSleepStopsAndSavesIt)
{
    testing_support::PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    // The private bus stands in for the system bus too.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"), 1);
    FakeLogind logind;
    ASSERT_TRUE(logind.ok());
    Desktop desktop("1366x768");
    if (!desktop.ready())
        GTEST_SKIP() << desktop.reason();

    auto program = launchProgram(/*watchDesktopSession=*/true);
    const auto& screen = program->screen;
    QWidget* w = program->window;
    const auto& camera = screen->camera();
    runFor(30, [&] { return framed(w) && camera->isRunning(); });
    ASSERT_TRUE(camera->isRunning());

    // A click on the record button.
    const auto& record = screen->controls().recordButton;
    const auto centre = record->convertPoint({record->bounds().width / 2, record->bounds().height / 2}, nullptr);
    const QPoint global = w->mapToGlobal(QPoint(int(centre.x), int(centre.y)));
    desktop.run("xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1");
    runFor(10, [&] { return camera->isRecording(); });
    ASSERT_TRUE(camera->isRecording());
    const auto started = std::chrono::steady_clock::now();
    runFor(2);

    const double minimisedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    desktop.run("xdotool windowminimize " + windowId(w));
    runFor(10, [&] { return w->isMinimized(); });
    ASSERT_TRUE(w->isMinimized());
    EXPECT_NE(uikit::UIApplication::shared().applicationState(), uikit::UIApplicationState::background);
    bool stopped = false;
    runFor(10, [&] { return stopped = !camera->isRecording(); });
    EXPECT_FALSE(stopped) << "minimised, the window still records";
    const double restoredAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    desktop.run("xdotool windowactivate " + windowId(w));
    runFor(10, [&] { return !w->isMinimized(); });
    EXPECT_FALSE(w->isMinimized());
    runFor(2);

    const auto sleeping = std::chrono::steady_clock::now();
    logind.prepareForSleep(true);
    const fs::path library = foundation::Paths::videosDir() / "Bivista";
    runFor(60, [&] { return !camera->isRecording() && moviesIn(library).size() == 1; });
    EXPECT_FALSE(camera->isRecording()) << "the sleep stops the recording";
    EXPECT_EQ(uikit::UIApplication::shared().applicationState(), uikit::UIApplicationState::background);
    const auto movies = moviesIn(library);
    ASSERT_EQ(movies.size(), 1u) << "one movie, saved";

    auto reader = testing_support::MovieReader::open(movies.front());
    ASSERT_TRUE(reader);
    const auto* video = reader->track(testing_support::TrackKind::video);
    ASSERT_TRUE(video && !video->packetTimes.empty());
    auto times = video->packetTimes;
    std::sort(times.begin(), times.end());
    double longestGap = 0;
    std::string gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        longestGap = std::max(longestGap, times[i] - times[i - 1]);
        if (times[i] - times[i - 1] > 0.1)
            gaps += " " + std::to_string(times[i - 1] - times.front()) + "+" + std::to_string(times[i] - times[i - 1]);
    }
    std::printf("gaps over 0.1 s (at+length):%s; minimised at %.2f s, restored at %.2f s\n", gaps.c_str(), minimisedAt, restoredAt);
    const double recorded = std::chrono::duration<double>(sleeping - started).count();
    RecordProperty("longestGap", std::to_string(longestGap));
    std::printf("recorded %.2f s of %.2f s, longest gap %.3f s\n", times.back() - times.front(), recorded, longestGap);
    EXPECT_LE(longestGap, 0.5);
    EXPECT_GE(times.back() - times.front(), recorded - 1.0) << "the whole length, minimised time included";

    logind.prepareForSleep(false);
    runFor(10, [&] { return uikit::UIApplication::shared().applicationState() != uikit::UIApplicationState::background; });
    EXPECT_NE(uikit::UIApplication::shared().applicationState(), uikit::UIApplicationState::background) << "awake: the foreground";
    program->host->quit();
    runFor(60, [&] { return program->finished.has_value(); });
    EXPECT_EQ(program->finished, std::optional(0));
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// Every command of the remote used to un-minimise the window and raise it over what the person
// was working in. A recording started and stopped from the remote now leaves the window minimised,
// and the movie is whole.
TEST(DesktopWindowE2ETests, TheRemoteRecordsInAMinimisedWindowAndLeavesItMinimised)
{
    testing_support::PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    Desktop desktop("1366x768");
    if (!desktop.ready())
        GTEST_SKIP() << desktop.reason();
    const fs::path remote = fs::read_symlink("/proc/self/exe").parent_path() / "bivista-remote";
    ASSERT_TRUE(fs::exists(remote)) << remote;

    auto program = launchProgram(/*watchDesktopSession=*/false);
    const auto& screen = program->screen;
    QWidget* w = program->window;
    const auto& camera = screen->camera();
    runFor(30, [&] { return framed(w) && camera->isRunning(); });
    ASSERT_TRUE(camera->isRunning());

    desktop.run("xdotool windowminimize " + windowId(w));
    runFor(10, [&] { return w->isMinimized(); });
    ASSERT_TRUE(w->isMinimized());

    // The remote waits for its answer, which the session's own queue gives: the main thread may
    // wait for it here, and posts the command on its next turns.
    auto command = [&](const std::string& word) { return std::system((remote.string() + " " + word + " >/dev/null 2>&1").c_str()); };
    ASSERT_EQ(command("start"), 0);
    runFor(10, [&] { return camera->isRecording(); });
    ASSERT_TRUE(camera->isRecording()) << "the remote started a recording in the minimised window";
    const auto started = std::chrono::steady_clock::now();
    bool restored = false;
    runFor(3, [&] { return restored = !w->isMinimized(); });
    EXPECT_FALSE(restored) << "the start left the window minimised";

    const auto stopping = std::chrono::steady_clock::now();
    ASSERT_EQ(command("stop"), 0);
    const fs::path library = foundation::Paths::videosDir() / "Bivista";
    runFor(60, [&] { return !camera->isRecording() && moviesIn(library).size() == 1; });
    EXPECT_FALSE(camera->isRecording()) << "the remote stopped it";
    runFor(1, [&] { return restored = !w->isMinimized(); });
    EXPECT_FALSE(restored) << "the stop left the window minimised";
    EXPECT_TRUE(w->isMinimized());

    const auto movies = moviesIn(library);
    ASSERT_EQ(movies.size(), 1u) << "one movie, saved";
    auto reader = testing_support::MovieReader::open(movies.front());
    ASSERT_TRUE(reader);
    const auto* video = reader->track(testing_support::TrackKind::video);
    ASSERT_TRUE(video && !video->packetTimes.empty());
    auto times = video->packetTimes;
    std::sort(times.begin(), times.end());
    double longestGap = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        longestGap = std::max(longestGap, times[i] - times[i - 1]);
    const double recorded = std::chrono::duration<double>(stopping - started).count();
    std::printf("recorded %.2f s of %.2f s minimised, longest gap %.3f s\n", times.back() - times.front(), recorded, longestGap);
    EXPECT_LE(longestGap, 0.5);
    EXPECT_GE(times.back() - times.front(), recorded - 1.0) << "the whole length";
    EXPECT_TRUE(reader->track(testing_support::TrackKind::audio)) << "with its sound";

    program->host->quit();
    runFor(60, [&] { return program->finished.has_value(); });
    EXPECT_EQ(program->finished, std::optional(0));
}
