/*
 * Tests WCSession, which listens on a Unix socket in a folder and reads newline-ended JSON lines
 * from each connection. It hands each object to its delegate on the session's queue and writes the
 * answer back as one JSON line. WCMessageSender sends a single message to that socket and returns
 * the reply or an NSError. RawClient talks to the socket byte by byte, so tests can send broken,
 * overlong, NUL-holding or unfinished lines. SessionFixture activates a session in a new folder,
 * and settle() waits for queued work; the ManualRunLoop drives time-outs and per-second logging of
 * refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageSender.h"
#include "platform/watchconnectivity/WCSession.h"
#include "support/TempHome.h"
#include "tests/support/RawSocketClient.h"
#include "support/LogCapture.h"

using namespace watchconnectivity;
using foundation::Dictionary;
namespace fs = std::filesystem;

namespace {

using RawClient = testing_support::RawSocketClient;

// Records what the session tells it; `reply` decides the answer of each message.
class RecordingDelegate : public WCSessionDelegate {
public:
    // How the next message is answered. accept uses the base delegate's answer, refuse replies
    // with ok false and an error text, and drop never calls the reply handler.
    enum class Answer { accept, refuse, drop };
    // Atomic because the test changes it while the session reads it on its own queue.
    std::atomic<Answer> answer = Answer::accept;

    void sessionActivationDidCompleteWith(WCSession& session, WCSessionActivationState state,
        const std::optional<foundation::NSError>& error) override
    {
        std::lock_guard lock(m_mutex);
        activations.push_back({state, error});
        // Stays true only while every call seen so far ran on the session's queue.
        onQueue = onQueue && session.queue()->isCurrent();
    }
    void sessionDidBecomeInactive(WCSession&) override { record("inactive"); }
    void sessionDidDeactivate(WCSession&) override { record("deactivated"); }
    void sessionDidReceiveMessageReplyHandler(WCSession& session, const Dictionary& message, ReplyHandler reply) override
    {
        {
            std::lock_guard lock(m_mutex);
            messages.push_back(message);
            onQueue = onQueue && session.queue()->isCurrent();
        }
        // Read once, so a change made by the test during this call cannot mix two answers.
        const Answer chosen = answer;
        if (chosen == Answer::accept)
            WCSessionDelegate::sessionDidReceiveMessageReplyHandler(session, message, std::move(reply));
        else if (chosen == Answer::refuse)
            reply({{"ok", false}, {"error", "The camera is busy"}});
    }

    // Returns a copy taken under the lock, so the caller can use it while the session keeps
    // adding.
    std::vector<Dictionary> received()
    {
        std::lock_guard lock(m_mutex);
        return messages;
    }

    // Guards activations, events, messages and onQueue. Tests that read those fields directly take
    // this lock themselves.
    std::mutex m_mutex;
    std::vector<std::pair<WCSessionActivationState, std::optional<foundation::NSError>>> activations;
    std::vector<std::string> events;
    std::vector<Dictionary> messages;
    bool onQueue = true;

private:
    void record(std::string event)
    {
        std::lock_guard lock(m_mutex);
        events.push_back(std::move(event));
    }
};

struct SessionFixture {
    foundation::ManualRunLoop loop;
    // Each fixture gets its own temporary folder, so socket paths never clash between tests.
    fs::path folder = testing_support::makeTempDir("remote") / "run";
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<WCSession> session;

    // The caller's folder is always overwritten. Only the other fields, such as acceptedUid, come
    // through.
    explicit SessionFixture(WCSession::Configuration configuration = {})
    {
        configuration.folder = folder;
        session = WCSession::make(configuration);
        session->setDelegate(delegate);
        session->activate();
    }
    // An empty block run synchronously on the session's queue returns only after everything queued
    // before it has run. Delegate calls for lines already answered have therefore finished.
    void settle() { session->queue()->sync([] {}); }
};

// One good message with its newline. The two literals are joined at compile time.
const std::string kPhoto = R"({"action": "takePhoto"})" "\n";

// The refusals a log tells of: those logged one by one and those it counts as not logged.
std::size_t refusalsTold(const std::vector<std::string>& messages, std::string_view prefix)
{
    // A notice ending "(and 295 more like it in the last second)" counts as 1 + 295 = 296.
    std::size_t told = 0;
    for (const auto& message : messages) {
        if (!message.starts_with(prefix))
            continue;
        ++told;
        // std::stoul starts right after the six characters of " (and " and stops at the space
        // after the digits.
        if (auto more = message.rfind(" (and "); more != std::string::npos)
            told += std::stoul(message.substr(more + 6));
    }
    return told;
}

} // namespace

TEST(WCSessionTests, AGoodLineReachesTheDelegateOnTheSessionsQueueAndIsAnswered)
{
    SessionFixture f;
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::activated);
    struct stat st{};
    ASSERT_EQ(::stat(f.session->socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read or write the socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(f.session->socketPath(), f.folder / "remote.sock");

    RawClient client(f.session->socketPath());
    ASSERT_TRUE(client.connected());
    // The null member is dropped and the number kept, as the first recorded message shows.
    client.send(R"({"action": "takePhoto", "count": 2, "gone": null})" "\n");
    EXPECT_EQ(client.line(), R"({"ok":true})");
    // Two lines in one write are answered one after another, in order, on the same connection.
    client.send(R"({"action": "teleprompterScrollToNext"})" "\n" R"({})" "\n");
    EXPECT_EQ(client.line(), R"({"ok":true})");
    EXPECT_EQ(client.line(), R"({"ok":true})");

    f.settle();
    std::lock_guard lock(f.delegate->m_mutex);
    ASSERT_EQ(f.delegate->messages.size(), 3u);
    EXPECT_EQ(f.delegate->messages[0], (Dictionary{{"action", "takePhoto"}, {"count", 2}}));
    EXPECT_EQ(f.delegate->messages[1], (Dictionary{{"action", "teleprompterScrollToNext"}}));
    // An empty object is a valid message and reaches the delegate as an empty dictionary.
    EXPECT_EQ(f.delegate->messages[2], Dictionary{});
    ASSERT_EQ(f.delegate->activations.size(), 1u);
    EXPECT_EQ(f.delegate->activations[0].first, WCSessionActivationState::activated);
    EXPECT_FALSE(f.delegate->activations[0].second);
    EXPECT_TRUE(f.delegate->onQueue);
}

TEST(WCSessionTests, RefusedLinesReachNoDelegateAreLoggedAndTheConnectionGoesOn)
{
    SessionFixture f;
    // A fixed seed makes the same noise on every run.
    std::mt19937 random(7);
    std::string noise(600, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    // Newlines are removed so the noise stays a single line.
    std::erase(noise, '\n');
    // A NUL is refused as such (below); here the bytes are refused for what they are.
    std::erase(noise, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    // Every bad line gets an answer that starts with an error member, holds ok false and names the
    // reason. The connection stays open for the next case.
    const Case cases[] = {
        {"malformed JSON", "{\"action\": \n", "The message is not JSON"},
        {"a JSON array", "[\"takePhoto\"]\n", "not a JSON object but array"},
        {"a JSON text", "\"takePhoto\"\n", "not a JSON object but string"},
        {"random bytes", noise + "\n", "The message is not JSON"},
    };
    auto log = testing_support::LogCapture::install();
    RawClient client(f.session->socketPath());
    ASSERT_TRUE(client.connected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.send(c.bytes);
        auto answer = client.line();
        EXPECT_TRUE(answer.starts_with(R"({"error":")")) << answer;
        EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    }
    client.send(kPhoto);
    EXPECT_EQ(client.line(), R"({"ok":true})");
    // A line of exactly the limit is still taken.
    std::string padded = R"({"action": "takePhoto")";
    // The prefix, the spaces and the closing brace add up to exactly 4096 bytes, not counting the
    // newline.
    padded += std::string(4096 - padded.size() - 1, ' ') + "}";
    ASSERT_EQ(padded.size(), 4096u);
    client.send(padded + "\n");
    EXPECT_EQ(client.line(), R"({"ok":true})");

    // A line over the limit, ended or not yet, is refused and closes its connection: where it ends
    // cannot be trusted, so nothing sent after it counts.
    for (const auto& tooLong : {R"({"action": ")" + std::string(5 * 1024, 'x') + "\"}\n" + kPhoto, std::string(4097, ' ')}) {
        // Two kinds of overlong input. The first is a too-long line with its newline, followed by
        // a good line that must not be taken; the second is 4097 spaces with no newline at all,
        // refused before any end comes.
        RawClient greedy(f.session->socketPath());
        greedy.send(tooLong);
        auto answer = greedy.line();
        EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
        EXPECT_NE(answer.find("longer than 4096 bytes"), std::string::npos) << answer;
        EXPECT_TRUE(greedy.ended());
    }
    // A connection that ends halfway through a line is answered so.
    RawClient halfway(f.session->socketPath());
    halfway.send(R"({"action": "takePhoto"})");
    // Ends the client's sending side, so the session sees the stream end in the middle of a line.
    halfway.finishSending();
    EXPECT_NE(halfway.line().find("ended without a newline"), std::string::npos);
    EXPECT_TRUE(halfway.ended());
    f.settle();
    // What a second's log limit held back is told after it.
    f.loop.advance(1);
    // One more second lets the held-back refusals be logged as a count.
    f.settle();
    log->uninstall();

    // The good line and the 4096-byte padded line both parse to the same takePhoto dictionary.
    EXPECT_EQ(f.delegate->received(), (std::vector<Dictionary>(2, Dictionary{{"action", "takePhoto"}})))
        << "only the two good lines reached the delegate";
    // The four cases, the two overlong inputs and the unfinished line make 4 + 3 = 7 refusals.
    // Each is counted whether it was logged singly or as part of a notice.
    EXPECT_EQ(refusalsTold(log->messages(), "Refused a message: "), std::size(cases) + 3);
}

// One connection writing bad lines filled the window's console (293,099 lines in 5 s). A socket
// logs at most one refusal of each kind a second now, then the latest with the count of those not
// logged; a connection that sends 100 bad lines without a good one is closed after its last answer.
TEST(WCSessionTests, RefusalsAreLoggedOnceASecondAndAConnectionOfBadLinesOnlyIsClosed)
{
    SessionFixture f;
    auto log = testing_support::LogCapture::install();
    // Picks out only the refusal lines of the log, in order.
    const auto refusals = [&] {
        std::vector<std::string> logged;
        for (auto& message : log->messages())
            if (message.starts_with("Refused a message: "))
                logged.push_back(message);
        return logged;
    };
    // 99 bad lines, one short of the run that gets a connection closed.
    std::string bad;
    for (int i = 0; i < 99; ++i)
        bad += "x\n";
    const auto refused = [](RawClient& client, int lines) {
        for (int i = 0; i < lines; ++i)
            ASSERT_NE(client.line().find("The message is not JSON"), std::string::npos) << i;
    };

    // A good line between 99 bad ones and 99 more keeps the connection open.
    RawClient patient(f.session->socketPath());
    // The good line in the middle resets the run, so neither run of 99 reaches 100 and the
    // connection stays open.
    patient.send(bad + kPhoto + bad);
    refused(patient, 99);
    EXPECT_EQ(patient.line(), R"({"ok":true})");
    refused(patient, 99);
    // The hundredth bad line in a row (a NUL counts) is answered, and the connection closed.
    RawClient flooding(f.session->socketPath());
    // The NUL line plus 99 bad ones make 100 in a row, so kPhoto after them is never read.
    flooding.send(std::string("x\0\n", 3) + bad + kPhoto);
    EXPECT_NE(flooding.line().find("The message holds a NUL byte"), std::string::npos);
    refused(flooding, 99);
    EXPECT_TRUE(flooding.ended()) << "closed before its good line";
    f.settle();
    EXPECT_FALSE(patient.hasNews()) << "the other connection goes on";
    EXPECT_EQ(f.delegate->received().size(), 1u) << "the flood's good line never came through";
    // Within the first second only the first not-JSON refusal and the first NUL refusal are
    // logged. The rest are held back.
    ASSERT_EQ(refusals().size(), 2u) << "one refusal of each kind logged in the first second";
    EXPECT_TRUE(refusals()[0].starts_with("Refused a message: The message is not JSON: ")) << refusals()[0];
    EXPECT_EQ(refusals()[1], "Refused a message: The message holds a NUL byte");

    f.loop.advance(1);
    f.settle();
    ASSERT_EQ(refusals().size(), 3u);
    EXPECT_TRUE(refusals()[2].starts_with("Refused a message: The message is not JSON: ")) << refusals()[2];
    // Not-JSON refusals so far are 99 + 99 from patient plus 99 from flooding, 297 in all. One was
    // logged at once and this notice is another, so 297 - 2 = 295 went unlogged.
    EXPECT_TRUE(refusals()[2].ends_with(" (and 295 more like it in the last second)")) << refusals()[2];
    // A second after that notice the next refusal is logged at once (a good line first keeps the
    // connection from its silence time-out).
    patient.send(kPhoto);
    EXPECT_EQ(patient.line(), R"({"ok":true})");
    // A full second after the notice, so the next refusal is logged singly again.
    f.loop.advance(1);
    patient.send("y\n");
    EXPECT_NE(patient.line().find("not JSON"), std::string::npos);
    f.settle();
    log->uninstall();
    ASSERT_EQ(refusals().size(), 4u);
    EXPECT_TRUE(refusals()[3].starts_with("Refused a message: The message is not JSON: ")) << refusals()[3];
    // Nothing was held back since the notice, so this line carries no count.
    EXPECT_EQ(refusals()[3].find(" (and "), std::string::npos) << refusals()[3];
}

TEST(WCSessionTests, APeerOfAnotherUserIsRefusedBeforeItSaysAnything)
{
    WCSession::Configuration strangers;
    // Any uid but the test's own, so the test's process is the one refused.
    strangers.acceptedUid = ::geteuid() + 1;
    SessionFixture f(strangers);
    auto log = testing_support::LogCapture::install();
    // The refusal comes at connect, before the client writes anything.
    RawClient client(f.session->socketPath());
    ASSERT_TRUE(client.connected());
    auto answer = client.line();
    EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
    EXPECT_NE(answer.find("only the user who runs the program may send it messages"), std::string::npos) << answer;
    EXPECT_TRUE(client.ended());
    // The sender reads that same refusal and reports it as its error.
    auto sent = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().localizedDescription().find("only the user who runs"), std::string::npos);
    f.settle();
    log->uninstall();
    // The log names the refused uid, the test's effective uid.
    EXPECT_TRUE(log->contains("Refused a connection from user id " + std::to_string(::geteuid())
        + ": only the user who runs the program may send it messages"));
    EXPECT_TRUE(f.delegate->received().empty());
}

TEST(WCSessionTests, AConnectionWithoutAWholeLineForTwoSecondsIsAnsweredAndClosed)
{
    SessionFixture f;
    // silent never writes, and partial writes half a line.
    RawClient silent(f.session->socketPath());
    RawClient partial(f.session->socketPath());
    partial.send(R"({"action": )");
    // Served while the others wait; its answer also shows the session has taken the earlier two.
    RawClient talking(f.session->socketPath());
    talking.send(kPhoto);
    ASSERT_EQ(talking.line(), R"({"ok":true})");

    // 1.9 s is just short of the two-second limit, so neither waiting connection has been answered
    // yet.
    f.loop.advance(1.9);
    f.settle();
    EXPECT_FALSE(silent.hasNews());
    EXPECT_FALSE(partial.hasNews());
    // talking's clock restarts with this answer, at 1.9 s.
    talking.send(kPhoto);
    ASSERT_EQ(talking.line(), R"({"ok":true})") << "each answer gives the connection two more seconds";

    // 2.0 s since silent and partial connected, so both get the time-out answer and are closed.
    f.loop.advance(0.1);
    for (auto* client : {&silent, &partial}) {
        auto answer = client->line();
        EXPECT_NE(answer.find("No whole message came within 2 s"), std::string::npos) << answer;
        EXPECT_TRUE(client->ended());
    }
    f.settle();
    EXPECT_FALSE(talking.hasNews());
    // 1.9 s more makes 2.0 s since talking's last answer, so it now times out too.
    f.loop.advance(1.9);
    EXPECT_NE(talking.line().find("No whole message came within 2 s"), std::string::npos);
}

TEST(WCSessionTests, TheDelegateDecidesTheAnswer)
{
    struct Case {
        RecordingDelegate::Answer answer;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {RecordingDelegate::Answer::accept, std::nullopt},
        {RecordingDelegate::Answer::refuse, "The camera is busy"},
        {RecordingDelegate::Answer::drop, "The message was not answered"},
    };
    // One session serves every case. Each sendMessage opens its own connection, and the delegate's
    // answer is switched between them.
    SessionFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.value_or("accepted"));
        f.delegate->answer = c.answer;
        // sendMessage gives the reply dictionary, or an NSError in WCErrorDomain when the program
        // answered with an error or not at all.
        auto sent = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
        if (!c.error) {
            ASSERT_TRUE(sent) << sent.error().localizedDescription();
            EXPECT_EQ(*sent, (Dictionary{{"ok", true}}));
            continue;
        }
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().domain(), WCErrorDomain);
        EXPECT_EQ(sent.error().code(), static_cast<long>(WCErrorCode::messageReplyFailed));
        EXPECT_EQ(sent.error().localizedDescription(), *c.error);
    }
    // With no delegate the session still answers, with an error, and the delegate's count of
    // received messages stays at three.
    f.session->setDelegate({});
    auto unattended = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
    ASSERT_FALSE(unattended);
    EXPECT_EQ(unattended.error().localizedDescription(), "The program takes no messages now");
    EXPECT_EQ(f.delegate->received().size(), std::size(cases));
}

TEST(WCSessionTests, ALaterAnswerHoldsBackTheConnectionsNextLine)
{
    // A delegate that answers from another thread, after the message was handed over.
    class LateDelegate : public WCSessionDelegate {
    public:
        // Keeps each reply handler to be called later from the test's thread, and wakes any
        // waiter.
        void sessionDidReceiveMessageReplyHandler(WCSession&, const Dictionary& message, ReplyHandler reply) override
        {
            std::lock_guard lock(mutex);
            messages.push_back(message);
            replies.push_back(std::move(reply));
            handedOver.notify_all();
        }
        // Waits for the session to hand over the `count`th message (it reads the socket on its
        // own thread); false only when that never comes.
        bool received(std::size_t count)
        {
            std::unique_lock lock(mutex);
            // Waits at most 60 seconds. The predicate is checked under the lock, so a hand-over
            // that happened before the wait is not missed.
            return handedOver.wait_for(lock, std::chrono::seconds(60), [&] { return replies.size() >= count; });
        }
        std::mutex mutex;
        std::condition_variable handedOver;
        std::vector<Dictionary> messages;
        std::vector<ReplyHandler> replies;
    };
    SessionFixture f;
    auto late = std::make_shared<LateDelegate>();
    f.session->setDelegate(late);
    RawClient client(f.session->socketPath());
    // Both lines arrive in one write, yet the session hands over the second only after the first
    // is answered.
    client.send(R"({"n": 1})" "\n" R"({"n": 2})" "\n");
    ASSERT_TRUE(late->received(1));
    // Even with the queue settled, the second line has not been handed over and nothing has been
    // written back.
    f.settle();
    {
        std::lock_guard lock(late->mutex);
        EXPECT_EQ(late->messages.size(), 1u) << "the second line waits for the first answer";
    }
    EXPECT_FALSE(client.hasNews());
    WCSessionDelegate::ReplyHandler first;
    {
        std::lock_guard lock(late->mutex);
        first = late->replies[0];
    }
    // Answering from the test thread writes the reply, which lets the session go on to the
    // connection's next line.
    first({{"ok", true}, {"n", 1}});
    first({{"ok", true}, {"n", 99}}); // a second call is ignored
    EXPECT_EQ(client.line(), R"({"n":1,"ok":true})");
    // The second line is handed over only now.
    ASSERT_TRUE(late->received(2));
    {
        std::lock_guard lock(late->mutex);
        EXPECT_EQ(late->messages[1], (Dictionary{{"n", 2}}));
        late->replies[1]({{"ok", true}});
    }
    EXPECT_EQ(client.line(), R"({"ok":true})");
}

TEST(WCSessionTests, DeactivationRemovesTheSocketAndAGoneProgramsSocketIsReplaced)
{
    SessionFixture f;
    RawClient open(f.session->socketPath());
    open.send(kPhoto);
    ASSERT_EQ(open.line(), R"({"ok":true})");
    const auto socket = f.session->socketPath();
    // Deactivation removes the socket file and closes connections already open.
    f.session->deactivate();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(open.ended()) << "open connections are closed";
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::notActivated);
    f.settle();
    {
        std::lock_guard lock(f.delegate->m_mutex);
        EXPECT_EQ(f.delegate->events, (std::vector<std::string>{"inactive", "deactivated"}));
    }
    // With no socket in the folder, the sender reports notReachable rather than a failed reply.
    auto none = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), static_cast<long>(WCErrorCode::notReachable));

    // A killed program leaves its socket file behind, and its lock free.
    {
        // Binding creates the socket file. Closing without unlinking leaves that file with no
        // listener, as a killed program would.
        int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto address = testing_support::socketAddress(socket);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    auto log = testing_support::LogCapture::install();
    // Activation finds no one listening at the file, replaces it and logs that it did.
    f.session->activate();
    log->uninstall();
    EXPECT_TRUE(log->contains("Replaced the remote socket of a program that is gone"));
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder));

    // A second session on the same folder never takes over the live one.
    WCSession::Configuration same;
    same.folder = f.folder;
    auto other = WCSession::make(same);
    auto otherDelegate = std::make_shared<RecordingDelegate>();
    other->setDelegate(otherDelegate);
    // The second session fails to activate and reports notActivated with an error to its delegate.
    // The live socket is left as it was.
    other->activate();
    other->queue()->sync([] {});
    EXPECT_EQ(other->activationState(), WCSessionActivationState::notActivated);
    {
        std::lock_guard lock(otherDelegate->m_mutex);
        ASSERT_EQ(otherDelegate->activations.size(), 1u);
        EXPECT_EQ(otherDelegate->activations[0].first, WCSessionActivationState::notActivated);
        ASSERT_TRUE(otherDelegate->activations[0].second);
        EXPECT_NE(otherDelegate->activations[0].second->localizedDescription().find("already listens"), std::string::npos);
    }
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder)) << "the first session still answers";
}

TEST(WCSessionTests, TheDefaultSessionListensBesideTheInstanceSocket)
{
    EXPECT_TRUE(WCSession::isSupported());
    EXPECT_EQ(WCSession::defaultSession()->socketPath(),
        testing_support::testHome() / ".cache/com.vantrel.Bivista-Pro/run/remote.sock");
    // Every call returns the same shared session.
    EXPECT_EQ(WCSession::defaultSession(), WCSession::defaultSession());
}

TEST(WCMessageSenderTests, AMessageTooLongIsNotSent)
{
    // A 5000-byte value makes the line longer than the 4096-byte limit, so the sender refuses it
    // even though no session listens in this folder.
    auto sent = WCMessageSender::sendMessage({{"action", std::string(5000, 'x')}}, testing_support::makeTempDir("remote"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code(), static_cast<long>(WCErrorCode::payloadTooLarge));
}

TEST(WCSessionTests, ADelegateMayDeactivateTheSessionFromItsOwnCall)
{
    class Quitting : public WCSessionDelegate {
    public:
        // Overrides only the call without a reply handler, and deactivates the session from inside
        // the session's own delivery of the message.
        void sessionDidReceiveMessage(WCSession& session, const Dictionary&) override { session.deactivate(); }
    };
    SessionFixture f;
    auto quitting = std::make_shared<Quitting>();
    f.session->setDelegate(quitting);
    auto sent = WCMessageSender::sendMessage({{"action", "quit"}}, f.folder);
    ASSERT_FALSE(sent);
    // The sender sees the connection end with no reply line.
    EXPECT_EQ(sent.error().localizedDescription(), "The program closed the connection without an answer");
    EXPECT_FALSE(fs::exists(f.session->socketPath()));
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::notActivated);
}

TEST(WCSessionTests, ARemovedSocketFileIsListenedOnAgainAndAFileInItsPlaceIsLeftAlone)
{
    SessionFixture f;
    const auto socket = f.session->socketPath();
    auto log = testing_support::LogCapture::install();
    // The line the session logs each time it listens on the path again.
    const std::string listening = "Listening on " + socket.string() + " again";

    fs::remove(socket);
    // The session notices the removal by itself, and waitFor returns once the line is logged.
    ASSERT_TRUE(log->waitFor(listening));
    EXPECT_TRUE(log->contains("The socket " + socket.string() + " was removed; listening on it again"));
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder));
    // Cleared so the waits below match only lines logged from here on.
    log->clear();

    // A file takes the path at one stroke (a rename), so the session never finds the path free.
    std::ofstream(f.folder / "other") << "not ours";
    // Writing the file elsewhere and renaming it over the path means the path is never missing at
    // any moment.
    fs::rename(f.folder / "other", socket);
    ASSERT_TRUE(log->waitFor("The socket path " + socket.string()
        + " holds a file, not this program's socket; it is left alone, and listened on once it is gone"));
    EXPECT_TRUE(log->contains("The socket " + socket.string() + " was replaced by something else"));
    // The session neither removes nor overwrites a file that is not its socket.
    EXPECT_EQ(testing_support::readFile(socket), "not ours");
    // The sender names what is in the way; it used to be taken for a program that is not running.
    auto refused = WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder);
    ASSERT_FALSE(refused);
    // The sender reports the file in the way, not the code for an unreachable program.
    EXPECT_NE(refused.error().code(), static_cast<long>(WCErrorCode::notReachable));
    EXPECT_TRUE(refused.error().localizedDescription().starts_with("The socket path " + socket.string() + " holds a file"))
        << refused.error().localizedDescription();

    // Listened on again once the path is free; the session never stopped.
    fs::remove(socket);
    // Once the file is removed, the session listens on the path again.
    ASSERT_TRUE(log->waitFor(listening));
    EXPECT_TRUE(WCMessageSender::sendMessage({{"action", "takePhoto"}}, f.folder));
    log->uninstall();
    // Its own socket, made anew each time, was never taken for something else.
    EXPECT_EQ(std::ranges::count(log->messages(), "The socket " + socket.string() + " was replaced by something else"), 1)
        << testing::PrintToString(log->messages());
    // Through all of this the session stayed activated, and its delegate got no deactivation
    // calls.
    EXPECT_EQ(f.session->activationState(), WCSessionActivationState::activated);
    std::lock_guard lock(f.delegate->m_mutex);
    EXPECT_TRUE(f.delegate->events.empty());
}

TEST(WCSessionTests, ALineHoldingANulIsRefusedAndTheConnectionGoesOn)
{
    SessionFixture f;
    using namespace std::string_literals;
    RawClient client(f.session->socketPath());
    // One line has a NUL in the middle followed by more text, the other a NUL just before the
    // newline. Either way the whole line is refused, including the takePhoto after the NUL.
    for (const auto& bytes : {R"({"action":"stopVideoRecording"})"s + '\0' + R"({"action":"takePhoto"} trailing)" "\n",
             R"({"action":"takePhoto"})"s + '\0' + "\n"}) {
        client.send(bytes);
        const auto answer = client.line();
        EXPECT_NE(answer.find(R"("ok":false)"), std::string::npos) << answer;
        EXPECT_NE(answer.find("The message holds a NUL byte"), std::string::npos) << answer;
    }
    client.send(kPhoto);
    EXPECT_EQ(client.line(), R"({"ok":true})");
    f.settle();
    EXPECT_EQ(f.delegate->received(), (std::vector<Dictionary>{Dictionary{{"action", "takePhoto"}}})) << "only the line without a NUL";
}

// A folder deeper than a socket address holds (107 bytes) left the session unable to listen and
// the sender unable to reach it; both work at any depth now, and a second session still finds the
// first.
TEST(WCSessionTests, ASessionInAFolderOfAnyDepthListensAndIsReached)
{
    // Created before the session so its timers run on this loop.
    foundation::ManualRunLoop loop;
    const auto folder = testing_support::makeTempDir("remote") / std::string(120, 'd');
    // Asserted first, so the test only counts when the path really is too long for a socket
    // address.
    ASSERT_GT((folder / "remote.sock").native().size(), 107u);
    WCSession::Configuration configuration;
    configuration.folder = folder;
    auto session = WCSession::make(configuration);
    auto delegate = std::make_shared<RecordingDelegate>();
    session->setDelegate(delegate);
    session->activate();
    ASSERT_EQ(session->activationState(), WCSessionActivationState::activated);
    auto sent = WCMessageSender::sendMessage({{"action", "takePhoto"}}, folder);
    ASSERT_TRUE(sent) << sent.error().localizedDescription();
    EXPECT_EQ(delegate->received(), (std::vector<Dictionary>{Dictionary{{"action", "takePhoto"}}}));
    // A second session with the same deep folder still finds the first one listening and stays
    // notActivated.
    auto second = WCSession::make(configuration);
    second->activate();
    EXPECT_EQ(second->activationState(), WCSessionActivationState::notActivated);
    session->deactivate();
    // Deactivation removes the socket file at the deep path too.
    EXPECT_FALSE(fs::exists(folder / "remote.sock"));
}
