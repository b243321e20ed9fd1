#include "platform/desktop/DesktopSessionWatcher.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <vector>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

const foundation::OSLog& log()
{
    static const foundation::OSLog log(foundation::Paths::kBundleIdentifier, "DesktopSession");
    return log;
}

void complain(const std::string& message, foundation::OSLogType type = foundation::OSLogType::error)
{
    foundation::writeLog(log(), type, message);
}

} // namespace

std::shared_ptr<DesktopSessionWatcher> DesktopSessionWatcher::create(Handler handler)
{
    auto watcher = std::make_shared<DesktopSessionWatcher>(Private{}, std::move(handler));
    std::weak_ptr<DesktopSessionWatcher> weak = watcher;
    for (auto* connection : {&watcher->m_system, &watcher->m_session}) {
        const bool system = connection == &watcher->m_system;
        if (!watcher->open(*connection, system))
            continue;
        const int fd = sd_bus_get_fd(connection->bus);
        auto onReady = [weak, system] {
            if (auto self = weak.lock())
                self->process(system ? self->m_system : self->m_session);
        };
        connection->reader = foundation::DispatchSource::makeReadSource(fd, watcher->m_queue, onReady);
        connection->writer = foundation::DispatchSource::makeWriteSource(fd, watcher->m_queue, onReady);
        if (!connection->reader || !connection->writer) {
            complain(std::string("Cannot watch the ") + (system ? "system" : "session") + " bus (" + strerror(errno) + ")");
            for (auto* source : {&connection->reader, &connection->writer})
                if (*source)
                    (*source)->cancel();
            connection->reader = connection->writer = nullptr;
            connection->bus = sd_bus_flush_close_unref(connection->bus);
            continue;
        }
        connection->writer->suspend();
        ++watcher->m_watchedBuses;
        watcher->m_queue->async(onReady);
    }
    return watcher;
}

DesktopSessionWatcher::DesktopSessionWatcher(Private, Handler handler)
    : m_handler(std::move(handler)), m_queue(foundation::DispatchQueue::create("Desktop session"))
{
}

DesktopSessionWatcher::~DesktopSessionWatcher()
{
    // Every block of the queue that touches a bus holds the watcher, so none runs now.
    for (auto* connection : {&m_system, &m_session}) {
        for (auto* source : {&connection->reader, &connection->writer})
            if (*source)
                (*source)->cancel();
        if (connection->bus)
            sd_bus_flush_close_unref(connection->bus);
    }
}

bool DesktopSessionWatcher::open(Connection& connection, bool system)
{
    const std::string name = system ? "system" : "session";
    const std::string watched = system ? "the machine's sleep" : "the screen lock";
    if (int rc = system ? sd_bus_open_system(&connection.bus) : sd_bus_open_user(&connection.bus); rc < 0) {
        connection.bus = nullptr;
        complain("Not watching " + watched + ": no " + name + " bus (" + strerror(-rc) + ")", foundation::OSLogType::default_);
        return false;
    }
    struct Match {
        const char *sender, *path, *interface, *member;
        sd_bus_message_handler_t handler;
    };
    const auto handler = [](auto function) { return reinterpret_cast<sd_bus_message_handler_t>(function); };
    const std::vector<Match> matches = system
        ? std::vector<Match>{{"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
              handler(&onPrepareForSleep)}}
        // Desktops put the screen saver at more than one path: any of its owner's paths counts.
        : std::vector<Match>{{"org.freedesktop.ScreenSaver", nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged",
                                 handler(&onFreedesktopActiveChanged)},
              {"org.gnome.ScreenSaver", nullptr, "org.gnome.ScreenSaver", "ActiveChanged", handler(&onGnomeActiveChanged)}};
    for (const auto& match : matches) {
        // The sender is a well-known name: the bus daemon delivers only what its owner sends.
        if (int rc = sd_bus_match_signal(connection.bus, nullptr, match.sender, match.path, match.interface, match.member, match.handler,
                this);
            rc < 0) {
            complain("Not watching " + watched + ": the " + name + " bus refused to deliver " + match.member + " (" + strerror(-rc) + ")");
            connection.bus = sd_bus_flush_close_unref(connection.bus);
            return false;
        }
    }
    return true;
}

void DesktopSessionWatcher::flush()
{
    m_queue->sync([this] {
        for (auto* connection : {&m_system, &m_session})
            if (connection->bus)
                process(*connection);
    });
}

void DesktopSessionWatcher::process(Connection& connection)
{
    m_queue->assertCurrent();
    while (sd_bus_process(connection.bus, nullptr) > 0) {
    }
    const int events = sd_bus_get_events(connection.bus);
    const bool writing = events > 0 && (events & POLLOUT);
    if (writing != connection.writing) {
        connection.writing = writing;
        writing ? connection.writer->resume() : connection.writer->suspend();
    }
}

int DesktopSessionWatcher::onPrepareForSleep(sd_bus_message* message, void* userdata, void*)
{
    static_cast<DesktopSessionWatcher*>(userdata)->signalled(message, Reason::sleep);
    return 0;
}

int DesktopSessionWatcher::onFreedesktopActiveChanged(sd_bus_message* message, void* userdata, void*)
{
    static_cast<DesktopSessionWatcher*>(userdata)->signalled(message, Reason::freedesktopLock);
    return 0;
}

int DesktopSessionWatcher::onGnomeActiveChanged(sd_bus_message* message, void* userdata, void*)
{
    static_cast<DesktopSessionWatcher*>(userdata)->signalled(message, Reason::gnomeLock);
    return 0;
}

void DesktopSessionWatcher::signalled(sd_bus_message* message, Reason reason)
{
    int on = 0;
    if (sd_bus_message_read(message, "b", &on) < 0)
        return;
    changed(reason, on != 0);
}

void DesktopSessionWatcher::changed(Reason reason, bool on)
{
    m_queue->assertCurrent();
    m_on[static_cast<int>(reason)] = on;
    bool away = false;
    for (bool each : m_on)
        away = away || each;
    if (away == m_away)
        return;
    m_away = away;
    foundation::writeLog(log(), foundation::OSLogType::info,
        away ? "The machine is going to sleep or the screen locked" : "The machine woke and the screen is unlocked");
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), away] {
        if (auto self = weak.lock())
            self->m_handler(away);
    });
}

} // namespace desktop
