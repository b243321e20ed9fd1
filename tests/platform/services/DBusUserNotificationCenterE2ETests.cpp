// The desktop centre against a notification server of our own on a private session bus: a real
// dbus-daemon, real sd-bus calls and signals, no desktop needed.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>

#include "platform/desktop/BusConnection.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/DBusUserNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

extern char** environ;

using namespace services;

using testing_support::PrivateBus;

namespace {


// A notification server that records what it is sent and emits the signals a test asks for; a
// hanging one never answers Notify.
class FakeNotificationServer {
public:
    // hangs makes notify keep each call without ever replying.
    enum class Notify { answers, hangs };
    explicit FakeNotificationServer(Notify notify = Notify::answers) : m_hangs(notify == Notify::hangs) {}
    struct Sent {
        std::string summary;
        std::vector<std::string> actions;
    };
    // Opens the user bus, exports Notify and GetServerInformation at the standard path, and takes
    // the notification service's name, returning false if any step fails. It then starts a thread
    // that runs posted work, handles all pending messages and waits for more.
    bool start()
    {
        if (sd_bus_open_user(&m_bus) < 0)
            return false;
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationServer::notify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetServerInformation", "", "ssss", &FakeNotificationServer::information, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        if (sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", vtable, this) < 0)
            return false;
        if (sd_bus_request_name(m_bus, "org.freedesktop.Notifications", 0) < 0)
            return false;
        // All use of m_bus after start, signals included, happens on this thread; other threads
        // hand work in through post.
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::deque<std::function<void()>> work;
                {
                    std::lock_guard lock(m_mutex);
                    work.swap(m_work);
                }
                for (auto& item : work)
                    item();
                // sd_bus_process returns above zero while it handled something, so this loop
                // empties the incoming queue before waiting.
                while (sd_bus_process(m_bus, nullptr) > 0) {
                }
                // The wait is capped at 20 ms, so m_stop and newly posted work are noticed even
                // when no message arrives.
                sd_bus_wait(m_bus, 20'000);
            }
        });
        return true;
    }
    // The thread is joined first, so the held calls and the bus are released only once nothing
    // else uses them; held calls get no reply.
    ~FakeNotificationServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto* call : m_held)
            sd_bus_message_unref(call);
        sd_bus_flush_close_unref(m_bus);
    }
    // Returns at once; the signal goes out later on the server thread.
    void emitInvoked(std::uint32_t id, std::string key)
    {
        post([this, id, key] { sd_bus_emit_signal(m_bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked", "us", id, key.c_str()); });
    }
    void emitClosed(std::uint32_t id, std::uint32_t reason)
    {
        post([this, id, reason] { sd_bus_emit_signal(m_bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed", "uu", id, reason); });
    }
    // Returns a copy taken under the lock, since notify appends from the server thread.
    std::vector<Sent> sent()
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    void post(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    // Reads the app name, replaced id, icon, summary and body, then the array of action strings,
    // leaving the rest unread. The id returned is the count received so far, so the first
    // notification gets 1 and the second 2; the tests address notifications by these numbers.
    static int notify(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        auto* self = static_cast<FakeNotificationServer*>(userdata);
        const char *app, *icon, *summary, *body;
        std::uint32_t replaces;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        Sent sent{summary, {}};
        sd_bus_message_enter_container(m, 'a', "s");
        const char* action;
        while (sd_bus_message_read(m, "s", &action) > 0)
            sent.actions.push_back(action);
        sd_bus_message_exit_container(m);
        std::uint32_t id;
        {
            std::lock_guard lock(self->m_mutex);
            self->m_sent.push_back(sent);
            id = static_cast<std::uint32_t>(self->m_sent.size());
        }
        // A hanging server keeps a reference to the call and returns 1 without a reply, so the
        // caller's answer never comes while the server lives.
        if (self->m_hangs) {
            self->m_held.push_back(sd_bus_message_ref(m));
            return 1;
        }
        return sd_bus_reply_method_return(m, "u", id);
    }
    static int information(sd_bus_message* m, void*, sd_bus_error*)
    {
        return sd_bus_reply_method_return(m, "ssss", "fake", "test", "1", "1.2");
    }

    const bool m_hangs;
    std::vector<sd_bus_message*> m_held; // the server's thread only, then its destructor
    sd_bus* m_bus = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
    std::vector<Sent> m_sent;
};

// Asks for a banner with sound whenever a notification is shown, and records each response as
// title:action.
class RecordingDelegate : public UNUserNotificationCenterDelegate {
public:
    void willPresent(UNUserNotificationCenter&, const UNNotification&, const std::function<void(UNNotificationPresentationOptions)>& completion) override
    {
        completion(UNNotificationPresentationOption::banner | UNNotificationPresentationOption::sound);
    }
    void didReceive(UNUserNotificationCenter&, const UNNotificationResponse& response, const std::function<void()>& completion) override
    {
        responses.push_back(response.notification.request.content.title + ":" + response.actionIdentifier);
        completion();
    }
    std::vector<std::string> responses; // main thread only
};

// Every notification uses the urlMessage category, whose actions the first test registers.
UNNotification notification(std::string title)
{
    UNNotification n;
    n.request.content.title = std::move(title);
    n.request.content.categoryIdentifier = "urlMessage";
    return n;
}

} // namespace

TEST(DBusUserNotificationCenterE2ETests, ActionsAndSignalsBecomeResponses)
{
    PrivateBus bus;
    // Without a dbus-daemon the test is skipped rather than failed.
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    auto created = DBusUserNotificationCenter::create();
    ASSERT_TRUE(created) << created.error().localizedDescription();
    auto center = *created;
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    // customDismissAction makes a dismissal produce a response, which the dismissed and last
    // notifications rely on.
    center->setNotificationCategories({{"urlMessage", {{"findOutMore", "Find out more", 0}, {"notInterested", "Not interested", 0}}, {},
        UNNotificationCategoryOption::customDismissAction}});

    // ManualRunLoop runs main-queue work only inside runUntilIdle, so responses reach the delegate
    // only at those calls.
    foundation::ManualRunLoop loop;
    for (const char* title : {"tapped", "action", "dismissed", "expired"})
        center->deliver(notification(title));
    // Shown once the server has them; its signals about them come after its answers.
    ASSERT_TRUE(testing_support::waitFor([&] { return server.sent().size() == 4; }));
    auto sent = server.sent();
    EXPECT_EQ(sent[0].summary, "tapped");
    // After the default action with its empty label, the category's actions arrive as key and
    // label pairs.
    EXPECT_EQ(sent[0].actions, (std::vector<std::string>{"default", "", "findOutMore", "Find out more", "notInterested", "Not interested"}));

    // Ids follow delivery order: 1 tapped, 2 action, 3 dismissed, 4 expired.
    server.emitInvoked(1, "default");
    server.emitClosed(1, 2); // the close after an action is no second response
    server.emitInvoked(2, "findOutMore");
    server.emitClosed(3, 2);
    // As the expected list below shows, closing with reason 2 brings a dismiss response, while
    // reason 1 brings none.
    server.emitClosed(4, 1);
    server.emitInvoked(99, "default"); // not ours
    // Three responses are due here: tapped, action and dismissed.
    ASSERT_TRUE(testing_support::waitFor([&] {
        loop.runUntilIdle();
        return delegate->responses.size() >= 3;
    }));
    // Give stray responses a chance to show up before checking there are none.
    center->deliver(notification("last"));
    // The fifth notification and its close come after all earlier signals, so once its response is
    // in, any stray response from those would have arrived too.
    ASSERT_TRUE(testing_support::waitFor([&] { return server.sent().size() == 5; }));
    server.emitClosed(5, 2);
    ASSERT_TRUE(testing_support::waitFor([&] {
        loop.runUntilIdle();
        return delegate->responses.size() >= 4;
    }));
    // Exact order and content: the id-99 signal, the close after an action and the reason-1 close
    // add nothing.
    EXPECT_EQ(delegate->responses, (std::vector<std::string>{std::string("tapped:") + UNNotificationDefaultActionIdentifier, "action:findOutMore",
                                        std::string("dismissed:") + UNNotificationDismissActionIdentifier,
                                        std::string("last:") + UNNotificationDismissActionIdentifier}));
}

TEST(DBusUserNotificationCenterE2ETests, AServerThatNeverAnswersHoldsUpNeitherTheCallerNorTheBus)
{
    PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    FakeNotificationServer server(FakeNotificationServer::Notify::hangs);
    ASSERT_TRUE(server.start());
    auto created = DBusUserNotificationCenter::create();
    ASSERT_TRUE(created) << created.error().localizedDescription();
    auto center = std::move(*created);
    auto delegate = std::make_shared<RecordingDelegate>();
    center->setDelegate(delegate);
    auto logs = testing_support::LogCapture::install();

    foundation::ManualRunLoop loop;
    center->deliver(notification("first"));
    center->deliver(notification("second"));
    // The second reached the server behind the first: neither the caller nor the bus's queue waited
    // for an answer, and none came yet.
    ASSERT_TRUE(testing_support::waitFor([&] { return server.sent().size() == 2; }));
    // Nothing is logged while the calls are still waiting.
    loop.runUntilIdle();
    EXPECT_TRUE(logs->messages().empty());

    // The connection goes with the centre: each show is answered once, on the main queue.
    center.reset();
    // Waiting on the session connection's queue and then running the main loop lets the failures
    // pass from the bus queue to the main queue, where they are logged.
    desktop::BusConnection::queue(desktop::BusConnection::Kind::session)->sync([] {});
    loop.runUntilIdle();
    const auto messages = logs->messages();
    // One message per delivered notification, two in all.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages)
        EXPECT_EQ(message, "Could not show a notification: The notification was dropped before the notification server answered");
    logs->uninstall();
}
