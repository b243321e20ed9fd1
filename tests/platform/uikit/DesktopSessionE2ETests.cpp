// The idle timer and the badge against stand-ins on a private session bus: a dbus-daemon of the
// test's own, a screen saver that records Inhibit and UnInhibit, a listener for the launcher's
// count. Real sd-bus calls and signals; no desktop needed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/foundation/OSLog.h"
#include "platform/desktop/BusConnection.h"
#include "platform/desktop/LauncherEntry.h"
#include "platform/desktop/ScreenSaverInhibitor.h"
#include "platform/uikit/UIApplication.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

extern char** environ;

using namespace uikit;
using desktop::LauncherEntry;
using desktop::ScreenSaverInhibitor;

using testing_support::PrivateBus;

namespace {


// A connection of the test's own with a thread that serves it; what it sees goes into `seen`.
class BusPeer {
public:
    ~BusPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

protected:
    bool open()
    {
        return sd_bus_open_user(&m_bus) >= 0;
    }
    void serve()
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                while (sd_bus_process(m_bus, nullptr) > 0) {
                }
                sd_bus_wait(m_bus, 20'000);
            }
        });
    }
    void record(std::string what)
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(what));
    }

    sd_bus* m_bus = nullptr;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

// The desktop's screen saver, as far as inhibiting goes.
class FakeScreenSaver : public BusPeer {
public:
    bool start()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &FakeScreenSaver::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UnInhibit", "u", "", &FakeScreenSaver::uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        if (!open() || sd_bus_add_object_vtable(m_bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", vtable, this) < 0
            || sd_bus_request_name(m_bus, "org.freedesktop.ScreenSaver", 0) < 0)
            return false;
        serve();
        return true;
    }

private:
    static int inhibit(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        const char *application = nullptr, *reason = nullptr;
        sd_bus_message_read(m, "ss", &application, &reason);
        auto* self = static_cast<FakeScreenSaver*>(userdata);
        const std::uint32_t cookie = ++self->m_lastCookie;
        self->record("Inhibit " + std::string(application) + " (" + reason + ") -> " + std::to_string(cookie));
        return sd_bus_reply_method_return(m, "u", cookie);
    }
    static int uninhibit(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        std::uint32_t cookie = 0;
        sd_bus_message_read(m, "u", &cookie);
        static_cast<FakeScreenSaver*>(userdata)->record("UnInhibit " + std::to_string(cookie));
        return sd_bus_reply_method_return(m, "");
    }
    std::uint32_t m_lastCookie = 40;
};

// A dock: it reads the launcher entries' Update signals.
class FakeDock : public BusPeer {
public:
    bool start()
    {
        if (!open() || sd_bus_match_signal(m_bus, nullptr, nullptr, nullptr, LauncherEntry::kInterface, "Update", &FakeDock::update, this) < 0)
            return false;
        serve();
        return true;
    }

private:
    static int update(sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        const char* uri = nullptr;
        sd_bus_message_read(m, "s", &uri);
        std::string text = uri ? uri : "";
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (std::string(key) == "count") {
                std::int64_t count = 0;
                sd_bus_message_read(m, "v", "x", &count);
                text += " count=" + std::to_string(count);
            } else if (std::string(key) == "count-visible") {
                int visible = 0;
                sd_bus_message_read(m, "v", "b", &visible);
                text += visible ? " shown" : " hidden";
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        static_cast<FakeDock*>(userdata)->record(text);
        return 0;
    }
};

} // namespace

TEST(DesktopSessionE2ETests, DisablingTheIdleTimerInhibitsTheScreenSaverOnceAndEnablingItLetsGo)
{
    PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    FakeScreenSaver saver;
    ASSERT_TRUE(saver.start());
    auto& application = UIApplication::shared();
    ASSERT_FALSE(application.isIdleTimerDisabled());
    application.setIdleTimerDisabled(true);
    application.setIdleTimerDisabled(true); // the camera screen asks again at each recording
    EXPECT_TRUE(application.isIdleTimerDisabled());
    application.setIdleTimerDisabled(false);
    ASSERT_TRUE(testing_support::waitFor([&] { return saver.seen().size() >= 2; }));
    application.setIdleTimerDisabled(true);
    // Held, the cookie in hand: a release asked while the Inhibit waits for its answer would
    // only take it back as soon as the cookie comes, and inhibiting again would change nothing.
    desktop::BusConnection::flush(desktop::BusConnection::Kind::session);
    ASSERT_EQ(saver.seen().size(), 3u);
    // In the background (the screen locked) the screen may sleep; back in front it may not.
    application.setApplicationState(UIApplicationState::background);
    application.setApplicationState(UIApplicationState::inactive);
    application.setApplicationState(UIApplicationState::active);
    ASSERT_TRUE(testing_support::waitFor([&] { return saver.seen().size() >= 5; }));
    application.setIdleTimerDisabled(false);
    application.setApplicationState(UIApplicationState::background);
    application.setApplicationState(UIApplicationState::active); // enabled: nothing to inhibit
    ASSERT_TRUE(testing_support::waitFor([&] { return saver.seen().size() >= 6; }));
    application.setIdleTimerDisabled(true);
    application.setIdleTimerDisabled(false);
    ASSERT_TRUE(testing_support::waitFor([&] { return saver.seen().size() >= 8; }));
    const std::string inhibit = "Inhibit com.vantrel.Bivista-Pro (Showing the cameras) -> ";
    EXPECT_EQ(saver.seen(), (std::vector<std::string>{inhibit + "41", "UnInhibit 41", inhibit + "42", "UnInhibit 42", inhibit + "43",
                                "UnInhibit 43", inhibit + "44", "UnInhibit 44"}));
}

TEST(DesktopSessionE2ETests, WithoutAScreenSaverTheReasonIsLoggedAndTheNextAskTriesAgain)
{
    PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    auto logs = testing_support::LogCapture::install();
    FakeScreenSaver saver; // on the bus only later
    {
        ScreenSaverInhibitor inhibitor("test", "testing");
        inhibitor.setInhibited(true);
        inhibitor.flush();
        const auto messages = logs->messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("The screen may dim and lock: the screen saver did not take the inhibition ("));

        ASSERT_TRUE(saver.start());
        inhibitor.setInhibited(false); // nothing held: nothing to let go
        inhibitor.setInhibited(true);
        inhibitor.flush();
        EXPECT_EQ(saver.seen(), (std::vector<std::string>{"Inhibit test (testing) -> 41"}));
    }
    // Going away lets go of what it holds, without waiting for the screen saver's answer.
    ASSERT_TRUE(testing_support::waitFor([&] { return saver.seen().size() >= 2; }));
    EXPECT_EQ(saver.seen().back(), "UnInhibit 41");
    logs->uninstall();
}

TEST(DesktopSessionE2ETests, TheBadgeIsKeptAndShownOnTheLauncherEntry)
{
    PrivateBus bus;
    if (!bus.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    FakeDock dock;
    ASSERT_TRUE(dock.start());
    auto& application = UIApplication::shared();
    application.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(application.applicationIconBadgeNumber(), 3);
    application.setApplicationIconBadgeNumber(3); // unchanged: nothing to tell
    application.setApplicationIconBadgeNumber(0);
    ASSERT_TRUE(testing_support::waitFor([&] { return dock.seen().size() >= 2; }));
    EXPECT_EQ(dock.seen(), (std::vector<std::string>{"application://com.vantrel.Bivista-Pro.desktop count=3 shown",
                               "application://com.vantrel.Bivista-Pro.desktop count=0 hidden"}));
}
