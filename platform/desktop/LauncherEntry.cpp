/*
 * Sends the number shown on the program's launcher icon. setCount queues each value on the session
 * bus's queue, where State::send finds the shared session connection and emits an Update signal
 * carrying the entry's URI and its properties. Each queued task holds its own copy of the State
 * pointer, so queued work still runs after the LauncherEntry is gone.
 */
#include "platform/desktop/LauncherEntry.h"

#include <functional>
#include <systemd/sd-bus.h>
#include <utility>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

constexpr auto kBus = BusConnection::Kind::session;

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Badge");
    return *log;
}

} // namespace

// The session bus's queue only.
struct LauncherEntry::State {
    const std::string uri;
    // Listeners take the signal from any object; one path per program keeps them apart.
    const std::string path;
    std::shared_ptr<BusConnection> connection;
    bool toldNoBus = false;

    // The path ends in the low 32 bits of std::hash of the URI, printed in decimal. Equal desktop
    // file ids therefore give equal paths within one process.
    explicit State(std::string desktopFileId)
        : uri("application://" + std::move(desktopFileId)),
          path("/com/canonical/unity/launcherentry/" + std::to_string(std::hash<std::string>{}(uri) & 0xffffffffu))
    {
    }

    void send(std::int64_t count)
    {
        BusConnection::queue(kBus)->assertCurrent();
        auto shared = BusConnection::shared(kBus);
        if (!shared) {
            // std::exchange sets the flag and returns its old value. The flag is never cleared, so
            // only the first failure in the process is logged, while every update still asks for
            // the bus.
            if (!std::exchange(toldNoBus, true))
                foundation::writeLog(log(), foundation::OSLogType::info, "The launcher shows no count: " + shared.error().localizedDescription());
            return;
        }
        connection = *shared;
        auto sent = connection->emitSignal(path.c_str(), kInterface, "Update", [&](sd_bus_message& signal) {
            sd_bus_message_append(&signal, "s", uri.c_str());
            // The properties have two entries: the count as a 64-bit integer and count-visible as
            // a boolean. For example, 3 shows the count, while 0 or -1 hides it.
            sd_bus_message_append(&signal, "a{sv}", 2, "count", "x", count, "count-visible", "b", count > 0 ? 1 : 0);
        });
        if (!sent)
            foundation::writeLog(log(), foundation::OSLogType::error, "Could not tell the launcher the count (" + sent.error().localizedDescription() + ")");
    }
};

LauncherEntry::LauncherEntry(std::string desktopFileId)
    : m_state(std::make_shared<State>(std::move(desktopFileId)))
{
}

void LauncherEntry::setCount(std::int64_t count)
{
    BusConnection::queue(kBus)->async([state = m_state, count] { state->send(count); });
}

} // namespace desktop
