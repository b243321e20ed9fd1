/*
 * Launches the whole program and drives its watch-connectivity session end to end. A command sent
 * to the session's socket only reaches the placeholder root screen once the main loop runs. The
 * test then checks which actions are logged and which are shown, that each shown command gets its
 * own row below the one before, and that ending the program closes the session and removes its
 * socket.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Bivista_Pro/app/RemoteMessageReceiver.h"
#include "ProgramFixture.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/UIApplication.h"
#include "platform/watchconnectivity/WCMessageSender.h"

using testing_support::ProgramFixture;
using watchconnectivity::WCMessageSender;
using watchconnectivity::WCSession;
namespace fs = std::filesystem;

namespace {

void saveScreenshot(const std::shared_ptr<uikit::UIWindow>& window, const std::string& name)
{
    // The screenshot is written only when this folder already exists; otherwise the helper returns
    // quietly, so the test runs anywhere.
    const fs::path folder = "/work/shots/remote";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    auto png = window->snapshot()->pngData();
    ASSERT_TRUE(png);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

} // namespace

TEST(RemoteMessageReceiverTests, TheLaunchActivatesTheSessionAndItsCommandsReachThePlaceholderScreen)
{
    ProgramFixture f;
    auto session = WCSession::defaultSession();
    EXPECT_EQ(session->activationState(), watchconnectivity::WCSessionActivationState::activated);
    EXPECT_EQ(session->delegate(), bivista::RemoteMessageReceiver::shared());
    ASSERT_TRUE(fs::exists(session->socketPath()));

    auto log = foundation::LogCapture::install();
    ASSERT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, session->socketPath().parent_path()));
    // sendMessage returns before the main loop has run, so an entry here would mean the receiver
    // touched the screen off the main thread's turn.
    EXPECT_TRUE(f.root()->entries().empty()) << "the answer does not wait for the main thread";
    f.loop.runUntilIdle();
    EXPECT_EQ(f.root()->entries(), (std::vector<std::string>{"Remote takePhoto"}));

    // Unknown actions are written and dropped; messages without a text action leave no trace.
    for (const auto& message : {foundation::Dictionary{{"action", "formatDisk"}}, foundation::Dictionary{{"action", 3}},
             foundation::Dictionary{{"verb", "takePhoto"}}, foundation::Dictionary{}, foundation::Dictionary{{"action", "TakePhoto"}}})
        EXPECT_TRUE(WCMessageSender::sendMessage(message, session->socketPath().parent_path()));
    // These three go after the dropped messages, so their rows have to follow "Remote takePhoto"
    // in the order they were sent.
    for (const char* action : {"startVideoRecording", "stopVideoRecording", "teleprompterScrollToNext"})
        EXPECT_TRUE(WCMessageSender::sendMessage({{"action", action}}, session->socketPath().parent_path()));
    f.loop.runUntilIdle();
    log->uninstall();
    EXPECT_EQ(f.root()->entries(), (std::vector<std::string>{"Remote takePhoto", "Remote startVideoRecording",
                                       "Remote stopVideoRecording", "Remote teleprompterScrollToNext"}));
    // Every message with a text action is logged, known or not ("formatDisk", and "TakePhoto",
    // which the exact-case match rejects). The numeric action, the "verb" key and the empty
    // dictionary log nothing.
    EXPECT_EQ(log->consoleLines(), (std::vector<std::string>{"takePhoto", "formatDisk", "TakePhoto", "startVideoRecording",
                                       "stopVideoRecording", "teleprompterScrollToNext"}));
    EXPECT_TRUE(log->contains("Showing the remote command takePhoto"));
    testing_support::pumpEvents();
    // One row per entry, each below the one before.
    const auto& views = f.root()->view()->subviews();
    // The root view has two subviews besides the four rows. The loop starts at 3 so it compares
    // each row from the second onward with the row before it.
    ASSERT_EQ(views.size(), 2u + 4u);
    for (std::size_t i = 3; i < views.size(); ++i)
        EXPECT_GE(views[i]->frame().y, views[i - 1]->frame().y + views[i - 1]->frame().height) << i;
    saveScreenshot(f.sceneDelegate()->window(), "placeholder-remote-commands.png");

    // The program's end removes the socket.
    auto& application = uikit::UIApplication::shared();
    // The delegate's terminate hook is called directly, standing in for the program's end.
    application.delegate()->applicationWillTerminate(application);
    EXPECT_FALSE(fs::exists(session->socketPath()));
    EXPECT_EQ(session->activationState(), watchconnectivity::WCSessionActivationState::notActivated);
}
