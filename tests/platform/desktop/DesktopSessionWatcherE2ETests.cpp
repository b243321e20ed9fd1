// The desktop session's watcher against stand-ins on a private bus, which stands in for the system
// bus and the session bus at once: logind saying the machine goes to sleep and wakes, and the two
// screen savers saying the screen locks and unlocks. Real sd-bus signals; no desktop needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/desktop/DesktopSessionWatcher.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace desktop;

namespace {

// The private bus as the system bus too, while the test lives.
struct PrivateBuses {
    testing_support::PrivateBus bus;
    PrivateBuses()
    {
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus.ready() && address)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
    }
    ~PrivateBuses() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    bool ready() const { return bus.ready(); }
};

// A peer that sends one kind of signal, under the service name it owns (none for an impostor).
class Sender {
public:
    Sender(const char* service, const char* path, const char* interface, const char* member)
        : m_path(path), m_interface(interface), m_member(member)
    {
        m_ok = sd_bus_open_user(&m_bus) >= 0 && (!service || sd_bus_request_name(m_bus, service, 0) >= 0);
    }
    ~Sender() { sd_bus_flush_close_unref(m_bus); }
    bool ok() const { return m_ok; }
    void send(bool value)
    {
        ASSERT_GE(sd_bus_emit_signal(m_bus, m_path, m_interface, m_member, "b", int(value)), 0);
        ASSERT_GE(sd_bus_flush(m_bus), 0);
    }

private:
    sd_bus* m_bus = nullptr;
    bool m_ok = false;
    const char *m_path, *m_interface, *m_member;
};

} // namespace

TEST(DesktopSessionWatcherE2ETests, SleepAndEitherScreenLockAreAwayUntilTheLastOfThemEnds)
{
    PrivateBuses buses;
    if (!buses.ready())
        GTEST_SKIP() << "dbus-daemon could not be started";
    Sender logind("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    Sender freedesktop("org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged");
    Sender gnome("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged");
    // Not the owner of the screen saver's name: whatever it says is not the screen saver's word.
    Sender impostor(nullptr, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged");
    ASSERT_TRUE(logind.ok() && freedesktop.ok() && gnome.ok() && impostor.ok());

    std::vector<bool> heard;
    auto watcher = DesktopSessionWatcher::create([&](bool away) {
        EXPECT_TRUE(foundation::DispatchQueue::main()->isCurrent());
        heard.push_back(away);
    });
    watcher->flush(); // both buses watched before anybody speaks
    struct Step {
        const char* name;
        Sender& sender;
        bool value;
        std::vector<bool> heard;
    } steps[] = {
        {"an impostor says the screen locked", impostor, true, {}},
        {"the machine goes to sleep", logind, true, {true}},
        {"it wakes", logind, false, {true, false}},
        {"the screen locks", freedesktop, true, {true, false, true}},
        {"and the machine sleeps as well", logind, true, {true, false, true}},
        {"it wakes, still locked", logind, false, {true, false, true}},
        {"the screen is unlocked", freedesktop, false, {true, false, true, false}},
        {"GNOME's screen locks", gnome, true, {true, false, true, false, true}},
        {"and unlocks", gnome, false, {true, false, true, false, true, false}},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.sender.send(step.value);
        // The impostor's word and the sleep while locked change nothing: each step is followed by
        // one that would be heard, so a wrong answer shows as a wrong list, not only as a wait.
        foundation::RunLoop::main().runUntil([&] { return heard.size() >= step.heard.size(); }, 10);
        watcher->flush();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(heard, step.heard);
    }
    watcher.reset();
    logind.send(true);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard.size(), 6u) << "nothing is heard once the watcher is gone";
}

TEST(DesktopSessionWatcherE2ETests, WithoutBusesNothingIsWatchedAndTheReasonsAreLogged)
{
    auto logs = testing_support::LogCapture::install();
    const auto missing = "unix:path=" + testing_support::makeTempDir("no-bus").string() + "/socket";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", missing.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
    auto watcher = DesktopSessionWatcher::create([](bool) { ADD_FAILURE() << "nothing to hear"; });
    watcher->flush();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Each bus is looked for on its own queue: the two reasons come in either order.
    auto messages = logs->messages();
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("Not watching the machine's sleep: no system bus (")) << messages[0];
    EXPECT_TRUE(messages[1].starts_with("Not watching the screen lock: no session bus (")) << messages[1];
    logs->uninstall();
}
