/*
 * Tests AppDelegate in the running program: each test either calls the delegate directly or
 * launches the whole program with ProgramFixture, then reads what the backend services, the
 * console and the log received. The services write on their own queues, so every check first
 * drains the queue involved and then reads the JSON lines appended to that service's file. linesOf
 * reads from a byte offset, so a check sees only what was written after that offset. summaries
 * turns each line into a short string that a case compares whole. clockJumpTimers reads the
 * process's descriptors from /proc, so a test can see the clock watcher start with the launch and
 * end with the program.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CommandRecorder.h"
#include "Kykit2/services/Tracker.h"
#include "ProgramFixture.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/BackendServices.h"
#include "platform/services/SocialAppEvents.h"
#include "platform/uikit/UIApplication.h"
#include "Bivista_Pro/app/ConnectivityController.h"
#include "Bivista_Pro/app/SocialOpenURLOptions.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using bivista::AppDelegate;
using kykit::TrackerName;
using testing_support::CommandRecorder;
using testing_support::ProgramFixture;
namespace fs = std::filesystem;

namespace {

// The lines the backend services wrote to a file since `from` bytes, once their queue is idle.
std::vector<nlohmann::json> linesOf(const std::filesystem::path& file, std::size_t from = 0)
{
    std::vector<nlohmann::json> lines;
    const auto text = testing_support::readFile(file);
    // An offset at or past the end gives empty input. For example, with a 100-byte file and from =
    // 100 no lines come back, and no out-of-range substr is taken.
    std::istringstream in(text.size() > from ? text.substr(from) : std::string());
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(nlohmann::json::parse(line));
    return lines;
}

std::shared_ptr<services::BackendServices> configuredServices()
{
    // configure must come before defaultApp, or there is no default app to return. These are
    // EXPECT checks, not ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    services::BackendServices::configure();
    auto app = services::BackendServices::defaultApp();
    EXPECT_TRUE(app);
    EXPECT_TRUE(app->analytics().isCollectionEnabled());
    return app;
}

void drain(const std::shared_ptr<foundation::DispatchQueue>& queue)
{
    // Running an empty block synchronously returns only after the blocks queued before it have
    // run, so the service's file is complete when it is read. A null queue is skipped.
    if (queue)
        queue->sync([] {});
}

// "event recordVideo" or "userProperty deviceModelCode=x86_64".
std::vector<std::string> summaries(const std::vector<nlohmann::json>& lines)
{
    std::vector<std::string> result;
    for (auto& line : lines) {
        const auto type = line.at("type").get<std::string>();
        std::string summary = type + " " + line.at("name").get<std::string>();
        // The value is read as a string, so a numeric property must be written as a string:
        // saved.count set to 3 gives "userProperty saved.count=3".
        if (type == "userProperty")
            summary += "=" + line.at("value").get<std::string>();
        if (line.contains("parameters"))
            summary += " " + line.at("parameters").dump();
        result.push_back(summary);
    }
    return result;
}

// The timers of this process that the kernel cancels when the wall clock is set: realtime timerfds
// armed with TFD_TIMER_CANCEL_ON_SET, as /proc describes its descriptors, each counted once
// however many descriptors refer to it. No test may set the machine's clock, so the kernel's own
// account stands for the jump.
std::size_t clockJumpTimers()
{
    std::set<std::string> timers;
    for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(entry.path());
        bool realtime = false, cancelOnSet = false;
        std::string inode;
        for (std::string line; std::getline(in, line);) {
            // Clock id 0 is CLOCK_REALTIME.
            realtime = realtime || line == "clockid: 0";
            if (line.starts_with("ino:"))
                inode = line;
            if (line.starts_with("settime flags:"))
                cancelOnSet = (std::stoi(line.substr(line.find(':') + 1), nullptr, 8) & 2) != 0;
        }
        if (realtime && cancelOnSet)
            timers.insert(inode);
    }
    return timers.size();
}

} // namespace

TEST(AppDelegateTests, TheTrackersEventsEndsAndPropertiesReachTheAnalyticsLoggerUnderTheirNames)
{
    auto services = configuredServices();
    const auto file = services->analytics().file();
    drain(services->analytics().queue());
    // The size is taken after draining and before the delegate exists, so writes from earlier
    // tests or from configuration are not checked.
    const auto before = testing_support::readFile(file).size();
    auto delegate = std::make_shared<AppDelegate>();
    const foundation::Dictionary parameters{{"layout", "pip"}};
    struct Case {
        std::function<void()> call;
        std::vector<std::string> logged;
    };
    // An empty expectation means nothing is logged. Per the cases, '-' becomes '_' while '.' and '
    // ' are dropped, and an end event gets the suffix _End. The built-in session, launch and error
    // names track nothing, but "Session" with a capital does. A session end is logged, launch and
    // firstUsedOn properties are not, and a property name keeps its dot.
    const Case cases[] = {
        {[&] { delegate->didTrack(TrackerName("recordVideo"), parameters, true, 5); }, {R"(event recordVideo {"layout":"pip"})"}},
        {[&] { delegate->didTrack(TrackerName("take-photo.while recording"), std::nullopt, false, 0); }, {"event take_photo_whilerecording"}},
        {[&] { delegate->didEnd(TrackerName("take-photo.while recording"), parameters, 0, 2.5); },
            {R"(event take_photo_whilerecording_End {"layout":"pip"})"}},
        {[&] { delegate->didTrack(TrackerName::session(), std::nullopt, false, 0); }, {}},
        {[&] { delegate->didTrack(TrackerName::launch(), std::nullopt, false, 0); }, {}},
        {[&] { delegate->didTrack(TrackerName::error(), std::nullopt, false, 0); }, {}},
        {[&] { delegate->didTrack(TrackerName("Session"), std::nullopt, false, 0); }, {"event Session"}},
        {[&] { delegate->didEnd(TrackerName::session(), std::nullopt, 0, 60); }, {"event session_End"}},
        {[&] { delegate->didSetProperty(TrackerName::deviceModelCode(), foundation::PropertyList("x86_64")); },
            {"userProperty deviceModelCode=x86_64"}},
        {[&] { delegate->didSetProperty(TrackerName("saved.count"), foundation::PropertyList(std::int64_t{3})); },
            {"userProperty saved.count=3"}},
        {[&] { delegate->didSetProperty(TrackerName::launch(), foundation::PropertyList(std::int64_t{3})); }, {}},
        {[&] { delegate->didSetProperty(TrackerName::firstUsedOn(), foundation::PropertyList("today")); }, {}},
    };
    // The offset moves past each case's output, so each case is checked against only its own
    // lines.
    std::size_t offset = before;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cases[i].call();
        drain(services->analytics().queue());
        EXPECT_EQ(summaries(linesOf(file, offset)), cases[i].logged);
        offset = testing_support::readFile(file).size();
    }
}

TEST(AppDelegateTests, AnErrorReachesTheCrashReporterWhateverItsName)
{
    auto services = configuredServices();
    auto delegate = std::make_shared<AppDelegate>();
    // One error uses the built-in error name and one uses an ordinary name. Both must reach the
    // crash reporter, in call order.
    delegate->didRecordError(TrackerName::error(), foundation::Dictionary{{"layout", "pip"}},
        foundation::NSError::withDescription("BivistaErrorDomain", 4, "The disk is full"));
    delegate->didRecordError(TrackerName("saveMovie"), std::nullopt, foundation::NSError::withDescription("Other", 1, "Gone"));
    drain(services->crashReporter().queue());
    auto lines = linesOf(services->crashReporter().file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at("domain"), "BivistaErrorDomain");
    EXPECT_EQ(lines[0].at("code"), 4);
    EXPECT_EQ(lines[0].at("description"), "The disk is full");
    EXPECT_EQ(lines[1].at("description"), "Gone");
}

namespace {

// What the launch writes to the console (the usage summary and the stored recording's line), without
// what the camera screen, started with the window, writes there.
std::vector<std::string> launchLines(const std::vector<std::string>& console)
{
    std::vector<std::string> lines;
    for (const auto& line : console)
        if (line.starts_with("Launch count: ") || line.starts_with("recordVideo: "))
            lines.push_back(line);
    return lines;
}

} // namespace

TEST(AppDelegateTests, TheLaunchStartsTheServicesAndWritesTheUsageSummary)
{
    // Capture starts before the fixture, so the launch's output is caught. It stops before
    // reading, so the reads do not capture themselves.
    auto log = testing_support::LogCapture::install();
    ProgramFixture f;
    f.settleServices();
    log->uninstall();
    auto services = services::BackendServices::defaultApp();
    ASSERT_TRUE(services) << "configured at launch";
    // The tracker and the application must share one delegate object.
    EXPECT_EQ(std::dynamic_pointer_cast<AppDelegate>(kykit::Tracker::shared()->delegate()),
        std::dynamic_pointer_cast<AppDelegate>(uikit::UIApplication::shared().delegate()));
    EXPECT_EQ(bivista::ConnectivityController::shared()->session()->activationState(),
        watchconnectivity::WCSessionActivationState::activated);
    // A first launch has no recording to tell of: the summary alone.
    const auto console = launchLines(log->consoleLines());
    // On a first launch only the usage summary passes the filter, and it is a multi-line entry
    // that contains "Sessions: ".
    ASSERT_EQ(console.size(), 1u) << testing::PrintToString(log->consoleLines());
    EXPECT_TRUE(console[0].starts_with("Launch count: ")) << console[0];
    EXPECT_NE(console[0].find("\nSessions: "), std::string::npos);
    bool identifierLogged = false;
    for (auto& message : log->messages())
        identifierLogged = identifierLogged || message.starts_with(std::string(AppDelegate::kInstallationIDLabel));
    EXPECT_TRUE(identifierLogged);
    // A scene application's launch has no options: the social client hears of none.
    auto handOvers = services::SocialAppEvents::shared().handOvers();
    ASSERT_FALSE(handOvers.empty());
    EXPECT_EQ(handOvers.front(), (services::SocialHandOver{services::SocialHandOverKind::launch, std::nullopt, std::nullopt}));

    const auto events = summaries(linesOf(services->analytics().file()));
    // The launch is counted without logging a launch or session event, but it must set the device
    // model property.
    for (auto& event : events) {
        EXPECT_FALSE(event.starts_with("event launch")) << event;
        EXPECT_FALSE(event == "event session") << event;
    }
    bool deviceModel = false;
    for (auto& event : events)
        deviceModel = deviceModel || event.starts_with("userProperty deviceModelCode=");
    EXPECT_TRUE(deviceModel) << testing::PrintToString(events);

    // A clean quit ends the session, and the quit waits until its end is in the analytics file.
    const auto& application = uikit::UIApplication::shared();
    foundation::NotificationCenter::defaultCenter().post(std::string(uikit::UIApplicationDidBecomeActiveNotification));
    f.host->quit();
    // The quit holds exactly one background task until the last events are written.
    EXPECT_EQ(application.backgroundTaskCount(), 1u) << "the quit waits for the last events to be written";
    // The tracker and analytics queues are drained in rounds, at most ten, until the background
    // task ends. This keeps the test from looping forever.
    for (int round = 0; round < 10 && application.backgroundTaskCount() > 0; ++round)
        f.loop.drain({kykit::Tracker::shared()->queue(), services->analytics().queue()});
    EXPECT_EQ(application.backgroundTaskCount(), 0u);
    const auto after = summaries(linesOf(services->analytics().file()));
    EXPECT_NE(std::ranges::find(after, "event session_End"), after.end()) << testing::PrintToString(after);
    // Quitting also removes the watch session's socket file.
    EXPECT_FALSE(fs::exists(bivista::ConnectivityController::shared()->session()->socketPath()));
}

TEST(AppDelegateTests, AStoredRecordingIsToldAfterTheSummary)
{
    // Two recordings are tracked and stored before launch, and the sync makes sure the second is
    // stored before the fixture starts. The launch must then print "recordVideo: 2" after the
    // summary.
    kykit::Tracker::shared()->track(TrackerName("recordVideo"));
    kykit::Tracker::shared()->track(TrackerName("recordVideo"));
    kykit::Tracker::shared()->queue()->sync([] {});
    auto log = testing_support::LogCapture::install();
    ProgramFixture f;
    log->uninstall();
    const auto console = launchLines(log->consoleLines());
    ASSERT_EQ(console.size(), 2u) << testing::PrintToString(log->consoleLines());
    EXPECT_TRUE(console[0].starts_with("Launch count: "));
    EXPECT_TRUE(console[1].starts_with("recordVideo: 2")) << console[1];
}

TEST(AppDelegateTests, AURLNoSceneTakesIsADeepLinkWhenItsHostIsRecord)
{
    ProgramFixture f;
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(uikit::UIApplication::shared().delegate());
    ASSERT_TRUE(delegate);
    struct Case {
        std::string url;
        bool taken;
    };
    // Only the host "record", in lower case, after "//" is taken, whatever the scheme.
    // "bivista:record" has no host, so it is refused.
    const Case cases[] = {
        {"bivista://record", true},
        {"https://record/x?y=1", true},
        {"bivista://Record", false},
        {"bivista:record", false},
        {"bivista://camera", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A new recorder per case means posts counts only this URL's command: one if taken, none
        // otherwise.
        CommandRecorder recorder;
        uikit::UIApplicationOpenURLOptions options;
        options.sourceApplication = "org.example.Mail";
        EXPECT_EQ(delegate->applicationOpenURL(uikit::UIApplication::shared(), *foundation::URL::parse(c.url), options), c.taken);
        EXPECT_EQ(recorder.posts.size(), c.taken ? 1u : 0u);
        auto handOver = services::SocialAppEvents::shared().handOvers().back();
        // Refused URLs are also handed to the social client, with the source application passed on
        // under its key.
        EXPECT_EQ(handOver.url, c.url) << "the social client hears of every URL first";
        EXPECT_EQ(handOver.options, (foundation::Dictionary{{std::string(bivista::kOpenURLSourceApplicationKey), "org.example.Mail"}}));
    }
}

// The launch starts watching the wall clock for the tracker (which restarts its timers on the
// notification the watcher posts), and the finished program lets the watch go.
TEST(AppDelegateTests, TheRunningProgramWatchesForClockJumpsUntilItEnds)
{
    // The baseline may be nonzero because of other timers in the process, so the checks compare
    // against it. The inner scope ends the program before the last count.
    const std::size_t before = clockJumpTimers();
    {
        ProgramFixture program;
        EXPECT_EQ(clockJumpTimers(), before + 1);
    }
    EXPECT_EQ(clockJumpTimers(), before);
}
