// The process's bus connection against a peer of the test's own on a private dbus-daemon: calls
// answered, a call the peer holds timing out, and pending calls when the peer or the daemon goes.
// Real sd-bus and real time (the bus's deadlines are on the monotonic clock that sd-bus reads).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

#include "platform/desktop/BusConnection.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

using desktop::BusConnection;

namespace {

// Shorthand for the session bus, the one kind every test below calls on.
constexpr auto kSession = BusConnection::Kind::session;

// A peer that answers Echo at once and keeps each Hold call unanswered until told.
class Peer {
public:
    bool start()
    {
        // Static because sd-bus keeps using the vtable for as long as the object stays registered,
        // well past this call. Echo takes one string and returns one, and Hold takes nothing and
        // is given its string reply only later.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Echo", "s", "s", &Peer::echo, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Hold", "", "s", &Peer::hold, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        // If any step fails, start() returns false before a thread exists, and the bus that was
        // opened is still closed by stop() through m_bus.
        if (sd_bus_open_user(&m_bus) < 0 || sd_bus_add_object_vtable(m_bus, nullptr, "/test", "test.Peer", vtable, this) < 0
            || sd_bus_request_name(m_bus, "test.Peer", 0) < 0)
            return false;
        // The peer's bus is processed only on this thread, and hold() runs here from
        // sd_bus_process. Late replies to held calls are sent from here too; answerHeld() only
        // raises a flag.
        m_thread = std::thread([this] {
            while (!m_stop) {
                {
                    std::lock_guard lock(m_mutex);
                    // Each held call gets the reply "late" and then loses the reference hold()
                    // took. The flag is cleared every round, so one answerHeld() answers only what
                    // is held at that moment.
                    if (m_answerHeld)
                        for (auto* call : std::exchange(m_held, {})) {
                            sd_bus_reply_method_return(call, "s", "late");
                            sd_bus_message_unref(call);
                        }
                    m_answerHeld = false;
                }
                int r;
                // sd_bus_process returns a positive value while it has more to do, 0 when idle and
                // a negative one on failure.
                while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
                }
                if (r < 0)
                    return; // the daemon went away
                // The wait lasts at most 20,000 µs, so m_stop and m_answerHeld are seen within
                // about 20 ms even with no traffic on the bus.
                sd_bus_wait(m_bus, 20'000);
            }
        });
        return true;
    }
    // Leaves the bus without answering what it holds.
    void stop()
    {
        // The thread is joined before m_held and m_bus are touched, since it uses both. A second
        // call, as the destructor makes after an explicit stop(), finds nothing to join, an empty
        // list and a null bus.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto* call : std::exchange(m_held, {}))
            sd_bus_message_unref(call);
        m_bus = sd_bus_flush_close_unref(m_bus);
    }
    ~Peer() { stop(); }
    // Locked because hold() adds to the list from the peer's thread.
    std::size_t heldCount()
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    void answerHeld()
    {
        std::lock_guard lock(m_mutex);
        m_answerHeld = true;
    }

private:
    // Replies with the string it read, while the call message still holds that text.
    static int echo(sd_bus_message* m, void*, sd_bus_error*)
    {
        const char* text = nullptr;
        sd_bus_message_read(m, "s", &text);
        return sd_bus_reply_method_return(m, "s", text);
    }
    // Takes a reference so the call outlives the handler, and returns 1 without sending a reply,
    // so the caller is left waiting until answerHeld() or until the peer leaves.
    static int hold(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<Peer*>(userdata);
        std::lock_guard lock(self->m_mutex);
        self->m_held.push_back(sd_bus_message_ref(m));
        return 1;
    }

    sd_bus* m_bus = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<sd_bus_message*> m_held;
    bool m_answerHeld = false;
};

// The answers one call got; the session bus's queue only, but for the first answer's promise.
struct Answers {
    // Counts every answer callback, so a second answer for one call shows as 2.
    int count = 0;
    std::string text; // the reply's string, or the failure
    int error = 0;    // the failure's errno
    // Stays true only while every answer has run on the session bus's queue.
    bool onQueue = true;
    // set_value runs only on the first answer, so the promise is never set twice.
    std::promise<void> first;
    // Shared from the promise when the struct is made, so a test thread can wait on it without
    // entering the queue.
    std::shared_future<void> firstCame = first.get_future().share();
};

// Makes `member` of the peer on the session bus's queue; its answers go to `answers`.
std::shared_ptr<BusConnection> callPeer(const char* member, std::shared_ptr<Answers> answers, std::uint64_t timeout = 0)
{
    // The whole setup runs inside sync on the bus's queue. The lambda captures member and answers
    // by reference because sync waits for it to finish.
    return BusConnection::queue(kSession)->sync([&]() -> std::shared_ptr<BusConnection> {
        auto connection = BusConnection::shared(kSession);
        if (!connection)
            return nullptr;
        const bool echo = std::string(member) == "Echo";
        auto sent = (*connection)->call(
            {"test.Peer", "/test", "test.Peer", member},
            [echo](sd_bus_message& call) {
                if (echo)
                    sd_bus_message_append(&call, "s", "hello");
            },
            [answers](sd_bus_message& reply) {
                // The handler holds answers by shared_ptr, so the struct lives as long as the call
                // does.
                answers->onQueue = answers->onQueue && BusConnection::queue(kSession)->isCurrent();
                // A failure, such as the deadline passing or the peer leaving, gives its text and
                // errno instead of a string; the second test expects ETIMEDOUT.
                if (auto failure = BusConnection::failureOf(reply)) {
                    answers->text = *failure;
                    answers->error = sd_bus_message_get_errno(&reply);
                } else {
                    const char* text = nullptr;
                    sd_bus_message_read(&reply, "s", &text);
                    answers->text = text ? text : "";
                }
                if (++answers->count == 1)
                    answers->first.set_value();
            },
            timeout);
        // Null when the call could not be sent, so the tests' ASSERT_TRUE catches that.
        return sent ? *connection : nullptr;
    });
}

bool firstAnswerCame(Answers& answers)
{
    // Bounded at 10 s, so an answer that never comes fails the test instead of hanging it.
    return answers.firstCame.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

int answerCount(const std::shared_ptr<Answers>& answers)
{
    // Read on the queue, where the answers are written.
    return BusConnection::queue(kSession)->sync([&] { return answers->count; });
}

} // namespace

TEST(BusConnectionE2ETests, ACallIsAnsweredOnTheBusQueueOnTheConnectionEveryoneShares)
{
    testing_support::PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    Peer peer;
    ASSERT_TRUE(peer.start());
    auto answers = std::make_shared<Answers>();
    auto connection = callPeer("Echo", answers);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(firstAnswerCame(*answers));
    // Lets anything still pending be delivered, so a second answer would show in the count.
    BusConnection::flush(kSession);
    BusConnection::queue(kSession)->sync([&] {
        EXPECT_EQ(answers->count, 1);
        EXPECT_EQ(answers->text, "hello");
        EXPECT_TRUE(answers->onQueue);
        // While the test holds `connection`, asking again hands back that same object.
        auto again = BusConnection::shared(kSession);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->get(), connection.get()) << "one connection while someone holds it";
    });
}

TEST(BusConnectionE2ETests, ACallThatTimesOutIsAnsweredOnceAndTheConnectionGoesOn)
{
    testing_support::PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    Peer peer;
    ASSERT_TRUE(peer.start());
    auto held = std::make_shared<Answers>();
    // A short timeout, so the bus's deadline ends the call while the peer still holds it.
    auto connection = callPeer("Hold", held, 50'000);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(firstAnswerCame(*held)) << "the bus's deadline woke the queue";
    EXPECT_EQ(BusConnection::queue(kSession)->sync([&] { return held->error; }), ETIMEDOUT);

    // The peer answers after all: the call was answered already.
    ASSERT_TRUE(testing_support::waitFor([&] { return peer.heldCount() == 1; }));
    // The late reply comes after the call already failed, and it must not reach the handler a
    // second time.
    peer.answerHeld();
    ASSERT_TRUE(testing_support::waitFor([&] { return peer.heldCount() == 0; }));
    // The peer sent the late reply before answering this Echo, so once Echo is answered the late
    // reply has reached the connection as well. The count of 1 then shows it was dropped.
    auto echo = std::make_shared<Answers>();
    ASSERT_TRUE(callPeer("Echo", echo));
    ASSERT_TRUE(firstAnswerCame(*echo));
    BusConnection::flush(kSession);
    EXPECT_EQ(answerCount(held), 1);
    EXPECT_EQ(BusConnection::queue(kSession)->sync([&] { return echo->text; }), "hello");
}

TEST(BusConnectionE2ETests, APeerThatGoesAnswersItsPendingCallsWithAFailureOnce)
{
    enum class Gone { thePeer, theBus };
    for (Gone gone : {Gone::thePeer, Gone::theBus}) {
        SCOPED_TRACE(gone == Gone::thePeer ? "the peer leaves the bus" : "the bus daemon goes away");
        // Held in an optional so the daemon can be stopped in the middle of a round by reset().
        std::optional<testing_support::PrivateBus> bus(std::in_place);
        if (!bus->ready())
            GTEST_SKIP() << "dbus-daemon could not be started";
        Peer peer;
        ASSERT_TRUE(peer.start());
        auto held = std::make_shared<Answers>();
        auto connection = callPeer("Hold", held);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(testing_support::waitFor([&] { return peer.heldCount() == 1; }));
        if (gone == Gone::thePeer)
            peer.stop();
        else
            bus.reset();
        ASSERT_TRUE(firstAnswerCame(*held));
        // The socket path lies in a fresh empty folder, so opening a session bus there fails.
        const auto missing = "unix:path=" + testing_support::makeTempDir("no-bus").string() + "/socket";
        if (gone == Gone::theBus)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
        BusConnection::queue(kSession)->sync([&] {
            EXPECT_FALSE(held->text.empty());
            // Leaving the bus costs the connection nothing; losing the daemon closes it.
            EXPECT_EQ(connection->isOpen(), gone == Gone::thePeer);
            // A closed connection is not handed out again: a new one is opened, here on no bus.
            if (gone == Gone::theBus) {
                EXPECT_FALSE(BusConnection::shared(kSession));
            }
        });
        if (gone == Gone::theBus)
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (gone == Gone::thePeer)
            BusConnection::flush(kSession);
        EXPECT_EQ(answerCount(held), 1);
        // Dropped before the next round, which starts a daemon of its own.
        connection.reset();
    }
}
