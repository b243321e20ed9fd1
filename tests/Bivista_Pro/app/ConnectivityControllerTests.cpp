/*
 * Tests a controller that takes remote commands as JSON lines on a session's Unix socket, answers
 * each line on the session's queue, and posts each accepted command through the default
 * notification centre on the main queue. A fixture builds a session in a temporary folder,
 * activates it and ends it when destroyed. The tests drive a manual run loop so queued work runs
 * only when asked, and a command recorder and log capture show what was posted, logged and written
 * to the console. They also cover refused lines, the once-a-second limit on refusals, how actions
 * are escaped and shortened, reclaiming a lost socket, and the program's end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QWidget>

#include "Bivista_Pro/app/ConnectivityController.h"
#include "CommandRecorder.h"
#include "ProgramFixture.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/UIApplication.h"
#include "platform/watchconnectivity/WCMessageSender.h"
#include "support/TempHome.h"
#include "tests/support/RawSocketClient.h"
#include "support/LogCapture.h"

using bivista::ConnectivityController;
using testing_support::CommandRecorder;
using testing_support::ProgramFixture;
using watchconnectivity::WCMessageSender;
using watchconnectivity::WCSession;
using watchconnectivity::WCSessionActivationState;
namespace fs = std::filesystem;

namespace {

using RawClient = testing_support::RawSocketClient;

// The controller is made with the session before the constructor body activates it; the destructor
// ends the session so each test ends it even when an assertion stops the test early.
struct ControllerFixture {
    foundation::ManualRunLoop loop;
    // Each fixture gets its own temporary folder, and the session's files lie in its "run"
    // subfolder.
    fs::path folder = testing_support::makeTempDir("remote") / "run";
    std::shared_ptr<WCSession> session = WCSession::make({folder});
    std::shared_ptr<ConnectivityController> controller = ConnectivityController::make(session);

    ControllerFixture() { session->activate(); }
    ~ControllerFixture() { controller->endSession(); }
    // settle drains only the session's queue; posts handed to the main queue wait for
    // loop.runUntilIdle, as the first test shows.
    void settle() { loop.drain({session->queue()}); }
};

} // namespace

TEST(ConnectivityControllerTests, ACommandIsAnsweredWithoutTheMainThreadThenPostedOnIt)
{
    ControllerFixture f;
    // Making the controller is enough to make it the session's delegate.
    EXPECT_EQ(f.session->delegate(), f.controller);
    CommandRecorder recorder;
    auto log = testing_support::LogCapture::install();
    // The test thread is the main thread: the answer comes while it waits here.
    auto sent = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
    // On failure the result holds an error whose description says why the send failed.
    ASSERT_TRUE(sent) << sent.error().localizedDescription();
    EXPECT_EQ(*sent, (foundation::Dictionary{{"ok", true}}));
    // The answer is given before the post runs, so the sender never waits on the main thread.
    EXPECT_TRUE(recorder.posts.empty()) << "handed to the main queue, not run yet";
    f.loop.runUntilIdle();
    ASSERT_EQ(recorder.names(), std::vector<std::string>{"takePhoto"});
    EXPECT_TRUE(recorder.posts[0].onMainThread);

    // Sends every command of DeeplinkManager::commands once, in that order; "takePhoto" appears
    // twice below only because it was also sent first.
    for (auto command : bivista::DeeplinkManager::commands)
        ASSERT_TRUE(WCMessageSender::sendMessage({{"action", std::string(command)}}, f.folder));
    f.loop.runUntilIdle();
    log->uninstall();
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"takePhoto", "startVideoRecording", "stopVideoRecording",
                                    "takePhoto", "teleprompterScrollToNext"}));
    // The console gets each accepted action's name as it arrives, so its lines match the posted
    // names one for one.
    EXPECT_EQ(log->consoleLines(), recorder.names()) << "each action is written as it arrives";
}

TEST(ConnectivityControllerTests, EachBadMessageGetsItsErrorPostsNothingAndALaterCommandStillWorks)
{
    struct Case {
        const char* name;
        std::string line;
        std::string error;
        std::optional<std::string> console;
    };
    // Each case gives the line sent, a piece of the error expected in the answer, and the console
    // line if any: nothing for a line without a text action, the escaped and shortened action for
    // an unknown one, where 500 letters become 64 and an ellipsis.
    const Case cases[] = {
        {"not JSON", "take a photo", "The message is not JSON", std::nullopt},
        {"not an object", R"(["takePhoto"])", "The message is not a JSON object but array", std::nullopt},
        {"empty", "{}", R"(The message has no \"action\")", std::nullopt},
        {"no action", R"({"verb": "takePhoto"})", R"(The message has no \"action\")", std::nullopt},
        {"action not a text", R"({"action": 3})", R"(The message's \"action\" is not a text)", std::nullopt},
        {"unknown action", R"({"action": "formatDisk"})", R"(Unknown action \"formatDisk\")", "formatDisk"},
        {"another letter case", R"({"action": "TakePhoto"})", R"(Unknown action \"TakePhoto\")", "TakePhoto"},
        {"control characters", R"({"action": "x\u001b[2J\nrm -rf ~\u0007"})", R"(Unknown action \"x\\x1B[2J\\nrm -rf ~\\x07\")",
            R"(x\x1B[2J\nrm -rf ~\x07)"},
        {"a long action", R"({"action": ")" + std::string(500, 'a') + R"("})", "Unknown action", std::string(64, 'a') + "…"},
    };
    ControllerFixture f;
    CommandRecorder recorder;
    auto log = testing_support::LogCapture::install();
    // A refused line leaves the connection open, so all the cases share one client.
    RawClient client(f.session->socketPath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A second apart: none of them is held back by the log's limit.
        f.loop.advance(1);
        // Counted before each send so every case checks only the console line it caused.
        const auto consoleBefore = log->consoleLines().size();
        client.send(c.line + "\n");
        auto answer = client.line();
        // Searched for as a substring, so the rest of the JSON answer can vary around it.
        EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
        EXPECT_NE(answer.find(c.error), std::string::npos) << answer;
        const auto console = log->consoleLines();
        if (c.console) {
            ASSERT_EQ(console.size(), consoleBefore + 1);
            EXPECT_EQ(console.back(), *c.console);
        } else {
            EXPECT_EQ(console.size(), consoleBefore);
        }
    }
    // A line over 4 KiB is refused and its connection closed; a new one is served.
    client.send(R"({"action": ")" + std::string(5000, 'x') + "\"}\n" + R"({"action": "takePhoto"})" + "\n");
    // The long line's answer comes first; the takePhoto sent in the same write after it is never
    // read, since the connection closes.
    EXPECT_NE(client.line().find("The message is longer than 4096 bytes"), std::string::npos);
    EXPECT_EQ(client.line(), "") << "closed: nothing after the long line is read";
    // A new connection to the same path is still accepted after the old one was closed.
    RawClient next(f.session->socketPath());
    next.send(R"({"action": "takePhoto"})" "\n");
    EXPECT_EQ(next.line(), R"({"ok":true})");
    f.loop.runUntilIdle();
    log->uninstall();
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"takePhoto"}) << "only the good command was posted";
}

// One client sending {"bad":1} over and over had each refusal logged (56,771 lines in 5 s), and
// one sending {"action":"zzz"} had each written to the console as well (123,380 lines). Of each
// kind of refusal one is logged a second now, and of the unknown actions one written, then the
// latest with the count of the others; a good command's line is written at once all the same.
TEST(ConnectivityControllerTests, AFloodOfRefusedMessagesIsLoggedAndWrittenOnceASecond)
{
    ControllerFixture f;
    CommandRecorder recorder;
    auto log = testing_support::LogCapture::install();
    // Picks out only the refusal messages, so other log lines don't disturb the comparisons.
    const auto refusals = [&] {
        std::vector<std::string> logged;
        for (auto& message : log->messages())
            if (message.starts_with("Refused a remote message: "))
                logged.push_back(message);
        return logged;
    };
    constexpr int kEach = 40; // 80 bad lines: fewer than close a connection
    RawClient client(f.session->socketPath());
    // Each round sends one refusal of each kind and reads both answers before the next round, so
    // answers pair with lines in order.
    for (int i = 0; i < kEach; ++i) {
        client.send(R"({"bad": 1})" "\n" R"({"action": "zzz"})" "\n");
        ASSERT_NE(client.line().find(R"(has no \"action\")"), std::string::npos);
        ASSERT_NE(client.line().find(R"(Unknown action \"zzz\")"), std::string::npos);
    }
    client.send(R"({"action": "takePhoto"})" "\n");
    EXPECT_EQ(client.line(), R"({"ok":true})");
    f.settle();
    // Within the first second only the first refusal of each kind is logged, and only the first
    // unknown action reaches the console; takePhoto is written at once.
    EXPECT_EQ(refusals(), (std::vector<std::string>{R"(Refused a remote message: The message has no "action")",
                              R"(Refused a remote message: Unknown action "zzz")"}));
    EXPECT_EQ(log->consoleLines(), (std::vector<std::string>{"zzz", "takePhoto"}));

    // A second later the held-back refusals are summed: of 40 of each kind, the first was logged
    // and the latest carries the count, leaving 38 "more like it".
    f.loop.advance(1);
    f.settle();
    log->uninstall();
    const std::string more = " (and " + std::to_string(kEach - 2) + " more like it in the last second)";
    EXPECT_EQ(refusals(), (std::vector<std::string>{R"(Refused a remote message: The message has no "action")",
                              R"(Refused a remote message: Unknown action "zzz")",
                              R"(Refused a remote message: The message has no "action")" + more,
                              R"(Refused a remote message: Unknown action "zzz")" + more}));
    // The console gets a summary only for the unknown action; the missing-action refusals are
    // logged but never written.
    EXPECT_EQ(log->consoleLines(), (std::vector<std::string>{"zzz", "takePhoto", "zzz" + more}));
    EXPECT_EQ(recorder.names(), std::vector<std::string>{"takePhoto"});
}

TEST(ConnectivityControllerTests, TheConsoleShowsAnActionEscapedAndCutShort)
{
    const std::pair<std::string, std::string> cases[] = {
        {"takePhoto", "takePhoto"},
        {"tab\there", "tab\\there"},
        {"bell\x07", "bell\\x07"},
        {"del\x7f", "del\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
        {"\xe2\x80\xae" "evil", "\\u{202E}evil"},
        {"c1\xc2\x9b", "c1\\u{009B}"},
        {"stray\xff", "stray\\xFF"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::string(64, 'a') + "…"},
        {std::string(70, '\n'), [] { std::string s; for (int i = 0; i < 64; ++i) s += "\\n"; return s + "…"; }()},
    };
    for (const auto& [action, shown] : cases)
        EXPECT_EQ(ConnectivityController::shownAction(action), shown) << action;
}

TEST(ConnectivityControllerTests, ALostSocketIsClaimedAgainButALiveOneIsNeverTakenOver)
{
    ControllerFixture f;
    const auto socket = f.session->socketPath();
    const std::string listening = "Listening on " + socket.string() + " again";
    auto log = testing_support::LogCapture::install();
    // Deleting the socket file while the session listens: the session notices, binds the path
    // again and logs both steps.
    fs::remove(socket);
    ASSERT_TRUE(log->waitFor(listening));
    EXPECT_TRUE(fs::exists(socket));
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::activated);
    EXPECT_TRUE(log->contains("The socket " + socket.string() + " was removed; listening on it again"));
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder)) << "the remote reaches it again";
    log->clear();

    // Someone else's live socket in its place is neither removed nor taken over. It takes the path
    // at one stroke (a rename), so the session never finds the path free meanwhile.
    const auto elsewhere = f.folder / "elsewhere.sock";
    // A listening socket owned by the test, bound first at a side path in the same folder.
    int live = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, elsewhere.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(live, 4), 0);
    // The rename puts the live socket at the session's path in one step.
    fs::rename(elsewhere, socket);
    ASSERT_TRUE(log->waitFor("Another program's socket answers on " + socket.string() + "; it is left alone, and listened on once it is gone"));
    EXPECT_TRUE(log->contains("The socket " + socket.string() + " was replaced by something else"));
    EXPECT_TRUE(fs::exists(socket)) << "the live socket stays";
    ::close(live);
    fs::remove(socket);
    ASSERT_TRUE(log->waitFor(listening));
    log->uninstall();
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder)) << "listened on again once it is gone";
}

TEST(ConnectivityControllerTests, TheProgramsEndStopsTheSessionForGood)
{
    ControllerFixture f;
    const auto socket = f.session->socketPath();
    // Ended here once and again by the fixture's destructor.
    f.controller->endSession();
    f.settle();
    EXPECT_FALSE(fs::exists(socket));
    // Five seconds of the loop's clock with the queue drained: no later retry brings the socket
    // back after the end.
    f.loop.advance(5.0);
    f.settle();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::notActivated);
}

// A remote command used to un-minimise the window and raise it over what the person was working
// in; a remote is used from elsewhere, and a minimised window records.
TEST(ConnectivityControllerTests, InTheProgramARemoteCommandLeavesTheMinimisedWindowMinimised)
{
    // The whole program is running: the default session is already active with the shared
    // controller as its delegate.
    ProgramFixture f;
    auto session = WCSession::defaultSession();
    EXPECT_EQ(session->activationState(), WCSessionActivationState::activated);
    EXPECT_EQ(session->delegate(), ConnectivityController::shared());
    auto* widget = static_cast<QWidget*>(f.sceneDelegate()->window()->widget());
    // pumpEvents lets the minimise take effect before it is checked.
    widget->showMinimized();
    testing_support::pumpEvents();
    ASSERT_TRUE(widget->isMinimized());

    CommandRecorder recorder;
    ASSERT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, session->socketPath().parent_path()));
    testing_support::pumpEvents();
    ASSERT_EQ(recorder.names(), std::vector<std::string>{"takePhoto"});
    EXPECT_TRUE(recorder.posts[0].onMainThread);
    // windowShown is false because the key window was still minimised when the command was posted.
    EXPECT_FALSE(recorder.posts[0].windowShown) << "posted to the window as it is";
    testing_support::pumpEvents();
    EXPECT_TRUE(widget->isMinimized());
    testing_support::saveScreenshot(*f.sceneDelegate()->window()->snapshot(), "shell-placeholder-commands.png");

    // The program's end removes the socket, and it stays away.
    auto& application = uikit::UIApplication::shared();
    // The application delegate's termination ends the session; draining its queue finishes the
    // socket's removal.
    application.delegate()->applicationWillTerminate(application);
    f.loop.drain({session->queue()});
    EXPECT_FALSE(fs::exists(session->socketPath()));
    EXPECT_EQ(session->activationState(), WCSessionActivationState::notActivated);
}
