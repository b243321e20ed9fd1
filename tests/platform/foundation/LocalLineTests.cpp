// The line server and its client together; the protocols on them (the instance channel, the watch
// session) are tested with their owners.

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/LocalLineClient.h"
#include "platform/foundation/LocalLineServer.h"
#include "platform/foundation/LocalSocket.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "support/TempHome.h"
#include "tests/support/RawSocketClient.h"
#include "support/LogCapture.h"

using foundation::DispatchQueue;
using foundation::LocalLineClient;
using foundation::LocalLineServer;
namespace fs = std::filesystem;
using RawClient = testing_support::RawSocketClient;

namespace {

LocalLineServer::Handlers echoing()
{
    return {
        .line = [](std::string line, LocalLineServer::Answer answer) { answer("echo " + line); },
        .refusal = [](const LocalLineServer::Refusal&) { return std::string("refused"); },
    };
}

} // namespace

TEST(LocalLineTests, AWaitingClientIsServedOnceTheServerListensAndAnotherIsToldAtOnce)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("lines") / "run";
    ASSERT_TRUE(foundation::localsocket::ensurePrivateFolder(folder));
    const auto socket = folder / "test.sock";

    auto impatient = LocalLineClient::exchange(socket, "hello", {});
    ASSERT_FALSE(impatient);
    EXPECT_EQ(impatient.error().failure, LocalLineClient::Failure::unreachable);

    // The waiting client's time-out is on the manual clock, which nobody moves: only the server's
    // arrival can end its wait.
    auto clientQueue = DispatchQueue::create("client");
    std::promise<LocalLineClient::Result> answer;
    LocalLineClient::exchange(socket, "hello", {.waitForListener = true}, clientQueue,
        [&](LocalLineClient::Result result) { answer.set_value(std::move(result)); });
    foundation::ManualRunLoop::drain(*clientQueue);

    auto serverQueue = DispatchQueue::create("server");
    auto server = LocalLineServer::claim({.folder = folder, .name = "test"}, serverQueue);
    ASSERT_TRUE(server && *server);
    (*server)->start(echoing());
    auto result = answer.get_future().get();
    ASSERT_TRUE(result) << static_cast<int>(result.error().failure);
    EXPECT_EQ(*result, "echo hello");
    (*server)->close();
    EXPECT_FALSE(fs::exists(socket));
}

TEST(LocalLineTests, AnAnswerThePeerDoesNotTakeWaitsForItWithoutHoldingUpOthers)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("lines") / "run";
    auto queue = DispatchQueue::create("server");
    auto server = LocalLineServer::claim({.folder = folder, .name = "test", .silenceSeconds = 60}, queue);
    ASSERT_TRUE(server && *server);
    const std::string big(4 << 20, 'b'); // more than a socket's buffers hold
    (*server)->start({
        .line = [&](std::string line, LocalLineServer::Answer answer) { answer(line == "big" ? big : "small"); },
        .refusal = [](const LocalLineServer::Refusal&) { return std::string("refused"); },
    });
    auto address = foundation::localsocket::SocketAddress::of((*server)->socketPath());
    ASSERT_TRUE(address);
    const int slow = foundation::localsocket::connectTo(*address);
    ASSERT_GE(slow, 0);
    ASSERT_EQ(::send(slow, "big\nbig\n", 8, MSG_NOSIGNAL), 8);

    // Served while the first answer waits for its reader.
    auto other = LocalLineClient::exchange((*server)->socketPath(), "other", {});
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, "small");

    std::string received;
    char chunk[65536];
    while (received.size() < 2 * (big.size() + 1)) {
        pollfd p{slow, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10'000), 0) << "the rest of the answers never came";
        const auto got = ::recv(slow, chunk, sizeof chunk, 0);
        ASSERT_GT(got, 0);
        received.append(chunk, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(received, big + "\n" + big + "\n") << "both answers whole and in order";
    ::close(slow);
    (*server)->close();
}

// A socket whose path is longer than a socket address holds (107 bytes: a long home) could be
// neither listened on nor reached, so every start of the program opened a window of its own. At
// any depth now the lock makes one server, a socket that still answers is never taken over, and
// one left by a process that is gone is replaced.
TEST(LocalLineTests, ASocketInAFolderOfAnyDepthIsClaimedOnceAndReached)
{
    foundation::ManualRunLoop loop;
    const fs::path base = testing_support::makeTempDir("lines");
    for (const fs::path& folder : {base / "run", base / std::string(120, 'd') / "run"}) {
        SCOPED_TRACE(folder.native().size());
        const auto socket = folder / "test.sock";
        auto queue = DispatchQueue::create("server");
        auto first = LocalLineServer::claim({.folder = folder, .name = "test"}, queue);
        ASSERT_TRUE(first && *first) << (first ? "" : first.error());
        (*first)->start(echoing());
        auto second = LocalLineServer::claim({.folder = folder, .name = "test"}, DispatchQueue::create("other"));
        ASSERT_TRUE(second);
        EXPECT_FALSE(*second) << "the lock is held";
        auto answer = LocalLineClient::exchange(socket, "hello", {});
        ASSERT_TRUE(answer) << answer.error().reason;
        EXPECT_EQ(*answer, "echo hello");
        (*first)->close();
        EXPECT_FALSE(fs::exists(socket));

        // A process that listens without the lock keeps its socket; one that is gone loses it.
        auto address = foundation::localsocket::SocketAddress::of(socket);
        ASSERT_TRUE(address) << address.error().reason;
        const int other = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(other, address->get(), address->length()), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(other, 1), 0);
        auto refused = LocalLineServer::claim({.folder = folder, .name = "test"}, queue);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(*refused) << "a socket that answers is never taken over";
        ::close(other);
        auto next = LocalLineServer::claim({.folder = folder, .name = "test"}, queue);
        ASSERT_TRUE(next && *next) << (next ? "" : next.error());
        EXPECT_TRUE((*next)->replacedStale());
        (*next)->start(echoing());
        answer = LocalLineClient::exchange(socket, "again", {});
        ASSERT_TRUE(answer) << answer.error().reason;
        EXPECT_EQ(*answer, "echo again");
        (*next)->close();
    }
}

// With every slot held by idle connections (the user's own scripts holding 16 open), a command was
// closed at once without an answer, and each refusal wrote a log line (10,746 in one drill). One
// beyond the limit now waits in the listen backlog until a slot frees (idle ones are cut after
// their 2 s of silence), inside a client's 3 s; the wait is logged once for the whole burst.
TEST(LocalLineTests, ConnectionsBeyondTheLimitWaitForASlotAndTheBurstIsLoggedOnce)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("lines") / "run";
    auto queue = DispatchQueue::create("server");
    auto server = LocalLineServer::claim({.folder = folder, .name = "test", .connections = 2}, queue);
    ASSERT_TRUE(server && *server);
    (*server)->start(echoing());
    const auto socket = (*server)->socketPath();
    auto log = testing_support::LogCapture::install();

    RawClient idle(socket);
    RawClient busy(socket);
    ASSERT_TRUE(idle.connected() && busy.connected());
    busy.send("one\n");
    // Answered: both are taken (in the order they came), and every slot is held.
    ASSERT_EQ(busy.line(), "echo one");
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(std::make_unique<RawClient>(socket));
        ASSERT_TRUE(waiting.back()->connected());
        waiting.back()->send("waiting " + std::to_string(i) + "\n");
    }
    loop.advance(1.9);
    loop.drain({queue});
    for (auto& client : waiting)
        EXPECT_FALSE(client->hasNews()) << "neither answered nor closed while every slot is held";

    // The idle ones are cut at 2 s; each waiting one is served as a slot frees.
    loop.advance(0.1);
    EXPECT_EQ(idle.line(), "refused");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(waiting[i]->line(), "echo waiting " + std::to_string(i));
        waiting[i].reset(); // its slot goes to the next
    }
    loop.drain({queue});
    log->uninstall();
    std::size_t notices = 0;
    for (const auto& message : log->messages())
        notices += message.find("wait for a free slot") != std::string::npos;
    EXPECT_EQ(notices, 1u) << testing::PrintToString(log->messages());
    (*server)->close();
}

// A client that connects and leaves at once, over and over, made burst after burst of waiting
// connections, and each was logged (213 notices in 5 s). Bursts are logged at most once a second
// now, then the latest with the count of the others.
TEST(LocalLineTests, BurstsOfWaitingConnectionsAreLoggedAtMostOnceASecond)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("lines") / "run";
    auto queue = DispatchQueue::create("server");
    auto server = LocalLineServer::claim({.folder = folder, .name = "test", .connections = 2, .oneLinePerConnection = true}, queue);
    ASSERT_TRUE(server && *server);
    (*server)->start(echoing());
    const auto socket = (*server)->socketPath();
    auto log = testing_support::LogCapture::install();
    const auto notices = [&] {
        std::vector<std::string> found;
        for (const auto& message : log->messages())
            if (message.find("wait for a free slot") != std::string::npos)
                found.push_back(message);
        return found;
    };
    const auto served = [](RawClient& client, const std::string& line) {
        client.send(line + "\n");
        EXPECT_EQ(client.line(), "echo " + line);
        EXPECT_TRUE(client.ended());
    };

    constexpr int kBursts = 5;
    for (int burst = 0; burst < kBursts; ++burst) {
        SCOPED_TRACE(burst);
        // Alone, it finds the backlog empty behind it: the burst before is over.
        RawClient alone(socket);
        served(alone, "alone");
        // Both slots held, one more waits, and is taken once a holder has gone.
        RawClient first(socket), second(socket), waiting(socket);
        ASSERT_TRUE(first.connected() && second.connected() && waiting.connected());
        waiting.send("waiting\n");
        served(first, "first");
        EXPECT_EQ(waiting.line(), "echo waiting");
        EXPECT_TRUE(waiting.ended());
        served(second, "second");
    }
    loop.drain({queue});
    EXPECT_EQ(notices(), std::vector<std::string>{"Connections wait for a free slot: all 2 are taken"});
    loop.advance(1);
    loop.drain({queue});
    log->uninstall();
    EXPECT_EQ(notices(), (std::vector<std::string>{"Connections wait for a free slot: all 2 are taken",
                             "Connections wait for a free slot: all 2 are taken (and " + std::to_string(kBursts - 2)
                                 + " more like it in the last second)"}));
    (*server)->close();
}

// The server follows its path by inotify, not by looking now and then. Its folder taken away with
// everything in it (a user clearing their cache) left it unable to bind until someone made the
// folder again, and holding its lock on a file that was gone, so the next claim made a second
// server. It makes the folder again now, private as at the claim, takes its lock anew there and
// listens; the watch comes back down to the new folder.
TEST(LocalLineTests, AServerWhoseFolderWentMakesItAgainTakesItsLockAndListens)
{
    foundation::ManualRunLoop loop;
    const fs::path base = testing_support::makeTempDir("lines");
    const fs::path folder = base / "app" / "run";
    auto queue = DispatchQueue::create("server");
    auto server = LocalLineServer::claim({.folder = folder, .name = "test"}, queue);
    ASSERT_TRUE(server && *server);
    const auto socket = (*server)->socketPath();
    auto log = testing_support::LogCapture::install();
    (*server)->start(echoing());
    const std::string listening = "Listening on " + socket.string() + " again";

    // Moved away at one stroke, then removed: the server never meets a half-removed folder.
    fs::rename(base / "app", base / "gone");
    fs::remove_all(base / "gone");
    ASSERT_TRUE(log->waitFor(listening));
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "private, as made at the claim";
    auto lock = foundation::localsocket::takeLock(folder, "test");
    ASSERT_TRUE(lock) << lock.error();
    EXPECT_FALSE(*lock) << "the lock in the new folder is the server's";
    auto second = LocalLineServer::claim({.folder = folder, .name = "test"}, DispatchQueue::create("other"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "no second server";

    log->clear();
    fs::remove(socket);
    ASSERT_TRUE(log->waitFor(listening));
    log->uninstall();
    auto answer = LocalLineClient::exchange(socket, "back", {});
    ASSERT_TRUE(answer) << answer.error().reason;
    EXPECT_EQ(*answer, "echo back");
    (*server)->close();
    EXPECT_FALSE(fs::exists(socket));
}

// A listener whose backlog stayed full until the time-out was reported as one that nobody listens
// on, and bivista-remote said the program was not running while it ran, only busy.
TEST(LocalLineTests, AListenerWhoseBacklogStaysFullIsBusyNotUnreachable)
{
    foundation::ManualRunLoop loop;
    const fs::path folder = testing_support::makeTempDir("lines") / "run";
    ASSERT_TRUE(foundation::localsocket::ensurePrivateFolder(folder));
    const auto socket = folder / "test.sock";
    auto address = foundation::localsocket::SocketAddress::of(socket);
    ASSERT_TRUE(address);
    // A listener that takes nothing: its backlog fills.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, address->get(), address->length()), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;
    for (int fd; (fd = foundation::localsocket::connectTo(*address)) >= 0 && waiting.size() < 100;)
        waiting.push_back(fd);
    ASSERT_EQ(errno, EAGAIN) << "the backlog is full";

    for (const bool waitForListener : {false, true}) {
        SCOPED_TRACE(waitForListener);
        auto queue = DispatchQueue::create("client");
        std::optional<LocalLineClient::Result> result;
        LocalLineClient::exchange(socket, "hello", {.timeoutSeconds = 3, .waitForListener = waitForListener}, queue,
            [&](LocalLineClient::Result got) { result = std::move(got); });
        loop.drain({queue});
        loop.advance(3);
        loop.drain({queue});
        ASSERT_TRUE(result);
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().failure, LocalLineClient::Failure::busy);
    }
    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}
