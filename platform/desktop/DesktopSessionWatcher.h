#pragma once
// Whether the person has left the desktop session, which is what the background means on a desktop
// (minimising, another workspace or a covering window leaves the cameras to the program): the
// machine going to sleep, from logind's PrepareForSleep(true) on the system bus until its
// PrepareForSleep(false) after waking, or the session's screen locked, from ActiveChanged(true) of
// org.freedesktop.ScreenSaver or org.gnome.ScreenSaver on the session bus until their
// ActiveChanged(false). Only the owner of each of those names is heard: a signal of another peer
// on the bus changes nothing.
//
// The two bus connections belong to the watcher's serial queue ("Desktop session"), which reads
// their signals as DispatchSource reports their descriptors readable (and writable while sd-bus
// has something to send). Each change of "away" reaches the handler on the main queue, in order;
// the handler is never called after the watcher is gone. A bus that cannot be reached is logged
// with its reason and left unwatched: without a system bus the screen lock still counts, and
// without either bus the program simply never enters the background this way.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"

struct sd_bus;
struct sd_bus_message;

namespace desktop {

class DesktopSessionWatcher : public std::enable_shared_from_this<DesktopSessionWatcher> {
public:
    // Main queue: true when the person left (asleep or locked), false when back.
    using Handler = std::function<void(bool away)>;

    static std::shared_ptr<DesktopSessionWatcher> create(Handler handler);
    ~DesktopSessionWatcher();
    DesktopSessionWatcher(const DesktopSessionWatcher&) = delete;
    DesktopSessionWatcher& operator=(const DesktopSessionWatcher&) = delete;

    // How many buses are watched (0 to 2).
    int watchedBuses() const { return m_watchedBuses; }
    // Waits until what the buses brought so far is read (tests).
    void flush();

private:
    struct Private {};

public:
    DesktopSessionWatcher(Private, Handler handler);

private:
    enum class Reason { sleep, freedesktopLock, gnomeLock, count };
    struct Connection {
        sd_bus* bus = nullptr;
        std::shared_ptr<foundation::DispatchSource> reader, writer;
        bool writing = false;
    };

    // On the creating thread, before the queue reads anything.
    bool open(Connection& connection, bool system);
    // On the queue.
    void process(Connection& connection);
    void changed(Reason reason, bool on);
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, void* error);
    static int onFreedesktopActiveChanged(sd_bus_message* message, void* userdata, void* error);
    static int onGnomeActiveChanged(sd_bus_message* message, void* userdata, void* error);
    void signalled(sd_bus_message* message, Reason reason);

    const Handler m_handler;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    int m_watchedBuses = 0;
    // The queue only.
    Connection m_system, m_session;
    bool m_on[static_cast<int>(Reason::count)] = {};
    bool m_away = false;
};

} // namespace desktop
