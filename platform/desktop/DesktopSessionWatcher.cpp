/*
 * Turns logind's sleep signal and the two screen savers' lock signals into one away flag on the
 * main queue. create posts listen to each bus's queue, which takes the shared connection and
 * installs the matches, keeping them in that bus's Watch. Each signal's boolean is posted to the
 * main queue, where changed records it by reason and tells the handler only when the OR of all
 * reasons changes. The bus side reaches the watcher only through weak pointers.
 */
#include "platform/desktop/DesktopSessionWatcher.h"

#include <systemd/sd-bus.h>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "DesktopSession");
    return *log;
}

} // namespace

std::shared_ptr<DesktopSessionWatcher> DesktopSessionWatcher::create(Handler handler)
{
    auto watcher = std::make_shared<DesktopSessionWatcher>(Private{}, std::move(handler));
    for (auto kind : {BusConnection::Kind::system, BusConnection::Kind::session}) {
        // The block holds its own copy of the Watch, so the Watch stays valid even if the watcher
        // is gone before the block runs.
        auto watch = kind == BusConnection::Kind::system ? watcher->m_system : watcher->m_session;
        BusConnection::queue(kind)->async([weak = std::weak_ptr(watcher), kind, watch] { listen(weak, kind, *watch); });
    }
    return watcher;
}

DesktopSessionWatcher::DesktopSessionWatcher(Private, Handler handler) : m_handler(std::move(handler))
{
}

void DesktopSessionWatcher::listen(std::weak_ptr<DesktopSessionWatcher> weak, BusConnection::Kind kind, Watch& watch)
{
    // A watcher that is already gone needs no matches.
    if (weak.expired())
        return;
    const bool system = kind == BusConnection::Kind::system;
    const std::string watched = system ? "the machine's sleep" : "the screen lock";
    auto connection = BusConnection::shared(kind);
    if (!connection) {
        foundation::writeLog(log(), foundation::OSLogType::default_, "Not watching " + watched + ": " + connection.error().localizedDescription());
        return;
    }
    struct Signal {
        const char *sender, *path, *interface, *member;
        Reason reason;
    };
    const std::vector<Signal> signals = system
        ? std::vector<Signal>{{"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
              Reason::sleep}}
        // Desktops put the screen saver at more than one path: any of its owner's paths counts.
        : std::vector<Signal>{{"org.freedesktop.ScreenSaver", nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged", Reason::freedesktopLock},
              {"org.gnome.ScreenSaver", nullptr, "org.gnome.ScreenSaver", "ActiveChanged", Reason::gnomeLock}};
    for (const auto& signal : signals) {
        auto match = (*connection)->matchSignal(signal.sender, signal.path, signal.interface, signal.member,
            [weak, reason = signal.reason](sd_bus_message& message) {
                int on = 0;
                // A body that does not start with a boolean is ignored.
                if (sd_bus_message_read(&message, "b", &on) < 0)
                    return;
                foundation::DispatchQueue::main()->async([weak, reason, on] {
                    if (auto self = weak.lock())
                        self->changed(reason, on != 0);
                });
            });
        if (!match) {
            foundation::writeLog(log(), foundation::OSLogType::error, "Not watching " + watched + ": " + match.error().localizedDescription());
            // One refused match drops the others made for this bus, and the connection is not
            // kept, so a bus is watched fully or not at all.
            watch.matches.clear();
            return;
        }
        watch.matches.push_back(std::move(*match));
    }
    watch.connection = std::move(*connection);
}

void DesktopSessionWatcher::flush()
{
    BusConnection::flush(BusConnection::Kind::system);
    BusConnection::flush(BusConnection::Kind::session);
}

void DesktopSessionWatcher::changed(Reason reason, bool on)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // With sleep and gnomeLock both on, sleep turning off leaves away true and calls nothing; only
    // gnomeLock turning off then reports false.
    m_on[static_cast<int>(reason)] = on;
    bool away = false;
    for (bool each : m_on)
        away = away || each;
    if (away == m_away)
        return;
    m_away = away;
    foundation::writeLog(log(), foundation::OSLogType::info,
        away ? "The machine is going to sleep or the screen locked" : "The machine woke and the screen is unlocked");
    m_handler(away);
}

} // namespace desktop
