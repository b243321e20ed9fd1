#include "platform/uikit/interface/UIApplicationMain.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

#include <QApplication>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/ApplicationManifest.h"
#include "platform/desktop/InstanceChannel.h"
#include "platform/desktop/InstanceRequest.h"
#include "platform/uikit/LaunchArguments.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/ApplicationHost.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/SignalWatcher.h"

namespace uikit {

namespace {

std::string g_program = "bivista";
bool g_startingQt = false;
// The socket this process listens on, removed when Qt stops the start (a new start would replace
// it anyway, but an orderly end leaves nothing behind).
std::string g_socketPath;

// A line on standard error, by the console's thread like every other: a console that takes nothing
// (a full pipe nobody reads) holds neither the start nor the window's main thread.
void complain(const std::string& message)
{
    foundation::ConsoleWriter::standardError().write(g_program + ": " + message + "\n");
}

// Qt stops the program (abort) when it cannot reach the display it was told to use; say so plainly
// and end with status 1 instead.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && g_startingQt) {
        complain("cannot show the window: " + message.toStdString());
        foundation::flushConsoles(); // _exit runs no exit handler
        if (!g_socketPath.empty())
            ::unlink(g_socketPath.c_str());
        ::_exit(1);
    }
    // Written as Qt writes them, but by the console's thread: a console that takes nothing (a full
    // pipe, a stopped reader) must not hold the main thread, and with it the recording's preview.
    foundation::ConsoleWriter::standardError().write(qFormatLogMessage(type, context, message).toStdString() + "\n");
    if (type == QtFatalMsg)
        foundation::flushConsoles(); // Qt ends the program once this returns
}

// Whether Qt has somewhere to show the window. A platform named in QT_QPA_PLATFORM (offscreen,
// vnc, ...) is taken at its word; Qt's own failure there is still caught by onQtMessage.
bool hasDisplay()
{
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

UISceneConnectionOptions connectionOptions(const desktop::InstanceRequest& request, const ApplicationManifest& manifest)
{
    UISceneConnectionOptions options;
    for (auto& url : request.urls)
        options.urlContexts.push_back({url, {}});
    if (request.action)
        if (auto item = manifest.shortcutItem(*request.action))
            options.shortcutItem = *item;
    return options;
}

// Forwards to the running instance, or claims the channel for this process. Returns the exit
// status when this process is done (the request was forwarded or refused).
std::optional<int> forwardOrClaim(const desktop::InstanceRequest& request, const ApplicationManifest& manifest,
    std::unique_ptr<desktop::InstanceChannel>& channel)
{
    const auto [folder, refused] = desktop::InstanceChannel::chooseFolder();
    // A second round covers an instance that quit between our look at the lock and our request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto claim = desktop::InstanceChannel::claim(folder, manifest.instanceVocabulary());
        if (!claim) {
            complain(claim.error().localizedDescription() + "; this window cannot receive requests from later starts");
            return std::nullopt;
        }
        if (*claim) {
            channel = std::move(*claim);
            if (refused) {
                const foundation::OSLog instanceLog(foundation::Paths::kBundleIdentifier, "Instance");
                foundation::writeLog(instanceLog, foundation::OSLogType::error, *refused);
            }
            return std::nullopt;
        }
        auto forwarded = desktop::InstanceChannel::forward(folder, request);
        if (forwarded)
            return 0;
        if (forwarded.error().code() != static_cast<long>(desktop::InstanceError::unavailable) || attempt == 1) {
            complain(forwarded.error().localizedDescription());
            return 1;
        }
    }
    return 1;
}

// How long the picture waits for the window to finish starting, and how often it looks.
constexpr double kScreenshotPatience = 20;
constexpr double kScreenshotPoll = 0.05;

// The screen on top of the window: what the window shows over everything else.
std::shared_ptr<UIViewController> screenOnTop(const UIWindow& window)
{
    auto top = window.rootViewController();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

void writeScreenshot(ApplicationHost& host, UIWindow& window, const std::filesystem::path& file)
{
    window.layoutIfNeeded();
    auto image = window.snapshot();
    auto png = image ? image->pngData() : std::nullopt;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (png)
        out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    out.close();
    if (!png || !out) {
        complain("cannot write the picture to " + file.string());
        host.quit(1);
        return;
    }
    host.quit(0);
}

// The picture is taken once the screen on top is ready (its camera's pictures shown, its stored
// state applied), so that it shows what the window shows; one that is not ready in time is
// pictured as it is, and the program says so.
void takeScreenshot(const std::shared_ptr<ApplicationHost>& host, const std::filesystem::path& file)
{
    auto window = host->scene() ? host->scene()->keyWindow() : nullptr;
    if (!window) {
        complain("no window to take a picture of");
        host->quit(1);
        return;
    }
    const double deadline = foundation::Clock::current().monotonicNow() + kScreenshotPatience;
    foundation::Timer::scheduledTimer(kScreenshotPoll, foundation::Timer::Repeats::yes,
        [weakHost = std::weak_ptr<ApplicationHost>(host), weak = std::weak_ptr<UIWindow>(window), file, deadline](
            foundation::Timer& timer) {
            auto host = weakHost.lock();
            auto window = weak.lock();
            if (!host || host->isQuitting()) {
                timer.invalidate();
                return;
            }
            if (!window) {
                timer.invalidate();
                complain("the window closed before its picture was taken");
                host->quit(1);
                return;
            }
            const auto top = screenOnTop(*window);
            const bool late = foundation::Clock::current().monotonicNow() >= deadline;
            if (top && !top->isReadyToBePictured() && !late)
                return;
            timer.invalidate();
            if (late)
                complain("the window was not ready after " + std::to_string(int(kScreenshotPatience)) + " s; its picture shows it as it was");
            writeScreenshot(*host, *window, file);
        });
}

} // namespace

int UIApplicationMain(int argc, char** argv, const std::optional<std::string>& principalClassName,
    const std::optional<std::string>& delegateClassName)
{
    if (principalClassName)
        foundation::fatalError("UIApplicationMain: only the platform's own application class is supported");
    if (argc > 0 && argv[0])
        g_program = std::filesystem::path(argv[0]).filename().string();
    auto arguments = LaunchArguments::parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!arguments) {
        complain(arguments.error());
        foundation::ConsoleWriter::standardError().write(LaunchArguments::usage(g_program));
        return 2;
    }
    if (arguments->help) {
        // Written whole before the program ends, as the exit's flush waits while the console takes it.
        foundation::ConsoleWriter::standardOutput().write(LaunchArguments::usage(g_program));
        return 0;
    }

    auto manifest = ApplicationManifest::read(*foundation::Bundle::main());
    auto request = desktop::InstanceRequest::fromArguments(arguments->urls, arguments->action, manifest.instanceVocabulary());
    if (!request) {
        complain(request.error().localizedDescription());
        return 1;
    }
    std::unique_ptr<desktop::InstanceChannel> channel;
    if (!arguments->screenshot)
        if (auto status = forwardOrClaim(*request, manifest, channel))
            return *status;
    // A path held by something else is not ours to remove.
    if (channel && !channel->blockedReason())
        g_socketPath = channel->socketPath().string();
    if (!hasDisplay()) {
        complain("no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset; "
                 "QT_QPA_PLATFORM=offscreen runs without one)");
        return 1;
    }

    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    qInstallMessageHandler(onQtMessage);
    g_startingQt = true;
    QApplication qtApplication(qtArgc, qtArgv);
    g_startingQt = false;

    UIApplication::shared().setScreenshotRun(arguments->screenshot.has_value());
    int status = 0;
    {
        auto host = ApplicationHost::create({manifest, delegateClassName, connectionOptions(*request, manifest),
            /*watchDesktopSession=*/!arguments->screenshot});
        detail::SignalWatcher signalWatcher([&host](int) { host->quit(); });
        host->setQuitStartedHandler([&channel] {
            // A new start may begin while this one finishes its background tasks.
            if (channel)
                channel->close();
        });
        host->setFinishedHandler([](int exitStatus) { QCoreApplication::exit(exitStatus); });
        if (channel) {
            std::weak_ptr<ApplicationHost> weak = host;
            auto* quitting = host.get();
            // Runs on the channel's queue, which takes nothing more (close) before the host goes.
            channel->start([weak, quitting](desktop::InstanceRequest forwarded) -> std::expected<void, foundation::NSError> {
                if (quitting->isQuitting())
                    return std::unexpected(desktop::makeInstanceError(desktop::InstanceError::quitting, "The program is quitting"));
                foundation::DispatchQueue::main()->async([weak, forwarded = std::move(forwarded)] {
                    if (auto host = weak.lock())
                        host->deliver(forwarded);
                });
                return {};
            });
        }
        host->launch();
        if (arguments->screenshot)
            foundation::DispatchQueue::main()->async([&host, file = *arguments->screenshot] { takeScreenshot(host, file); });
        status = qtApplication.exec();
        if (channel)
            channel->close();
    }
    return status;
}

} // namespace uikit
