#pragma once
// Whether the person has left the desktop session, which is what the background means on a desktop
// (minimising, another workspace or a covering window leaves the cameras to the program): the
// machine going to sleep, from logind's PrepareForSleep(true) on the system bus until its
// PrepareForSleep(false) after waking, or the session's screen locked, from ActiveChanged(true) of
// org.freedesktop.ScreenSaver or org.gnome.ScreenSaver on the session bus until their
// ActiveChanged(false). Only the owner of each of those names is heard: a signal of another peer
// on the bus changes nothing.
//
// The watcher listens on the process's connections to the two buses (BusConnection.h): logind's
// word is read on the system bus's queue, the screen savers' on the session bus's, and each goes
// to the main queue, where the watcher keeps what holds and tells the handler each change of
// "away", in order; the handler is never called after the watcher is gone. Nothing waits for a
// bus: `create` returns at once and the buses are watched from their queues. A bus that cannot
// be reached is logged with its reason and left unwatched: without a system bus the screen lock
// still counts, and without either bus the program simply never enters the background this way.

#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop/BusConnection.h"

namespace desktop {

class DesktopSessionWatcher : public std::enable_shared_from_this<DesktopSessionWatcher> {
public:
    // Main queue: true when the person left (asleep or locked), false when back.
    using Handler = std::function<void(bool away)>;

    static std::shared_ptr<DesktopSessionWatcher> create(Handler handler);
    DesktopSessionWatcher(const DesktopSessionWatcher&) = delete;
    DesktopSessionWatcher& operator=(const DesktopSessionWatcher&) = delete;

    // Waits until both buses are watched and what they brought so far is on the main queue (tests).
    void flush();

private:
    struct Private {};

public:
    explicit DesktopSessionWatcher(Private, Handler handler);

private:
    enum class Reason { sleep, freedesktopLock, gnomeLock, count };
    // What the watcher keeps of one bus; its bus's queue only.
    struct Watch {
        std::shared_ptr<BusConnection> connection;
        std::vector<BusConnection::Match> matches;
    };

    static void listen(std::weak_ptr<DesktopSessionWatcher> weak, BusConnection::Kind kind, Watch& watch);
    // Main queue.
    void changed(Reason reason, bool on);

    const Handler m_handler;
    const std::shared_ptr<Watch> m_system = std::make_shared<Watch>(), m_session = std::make_shared<Watch>();
    // The main queue only.
    bool m_on[static_cast<int>(Reason::count)] = {};
    bool m_away = false;
};

} // namespace desktop
