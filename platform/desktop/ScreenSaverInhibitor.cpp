/*
 * Keeps a screen-saver inhibition in line with the latest wish. setInhibited queues a task that
 * records what is wanted and calls settle, which weighs that against the held cookie and any
 * Inhibit still waiting for its reply, then calls inhibit or release. The Inhibit reply handler
 * keeps State alive through shared_from_this, and on a cookie it settles again. All State members
 * are read and written only on the session bus's queue.
 */
#include "platform/desktop/ScreenSaverInhibitor.h"

#include <systemd/sd-bus.h>
#include <utility>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace desktop {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
constexpr auto kBus = BusConnection::Kind::session;

const foundation::OSLog& log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "IdleTimer");
    return *log;
}

void complain(const std::string& message)
{
    foundation::writeLog(log(), foundation::OSLogType::error, message);
}

} // namespace

// The session bus's queue only.
struct ScreenSaverInhibitor::State : std::enable_shared_from_this<State> {
    const std::string applicationName;
    const std::string reason;
    bool wanted = false;
    bool asking = false; // an Inhibit waits for its answer
    std::optional<std::uint32_t> cookie;
    std::shared_ptr<BusConnection> connection; // held from the first ask on

    State(std::string applicationName, std::string reason) : applicationName(std::move(applicationName)), reason(std::move(reason)) {}

    void settle()
    {
        BusConnection::queue(kBus)->assertCurrent();
        // An inhibition goes with the connection it was taken on.
        if (connection && !connection->isOpen()) {
            connection.reset();
            cookie.reset();
        }
        // Nothing is sent in either direction while an Inhibit waits for its reply. For example,
        // asking, releasing and asking again before the reply sends one Inhibit and no UnInhibit.
        if (wanted && !cookie && !asking)
            inhibit();
        else if (!wanted && cookie)
            release();
    }

    void inhibit()
    {
        auto shared = BusConnection::shared(kBus);
        if (!shared)
            return complain("The screen may dim and lock: " + shared.error().localizedDescription());
        connection = *shared;
        auto sent = connection->call(
            {kService, kPath, kInterface, "Inhibit"},
            [&](sd_bus_message& call) { sd_bus_message_append(&call, "ss", applicationName.c_str(), reason.c_str()); },
            [self = shared_from_this()](sd_bus_message& reply) { self->answered(reply); });
        if (!sent)
            return complain("The screen may dim and lock: " + sent.error().localizedDescription());
        // This is set only after the call went out. A failed send leaves it false, so the next
        // setInhibited tries again.
        asking = true;
    }

    void answered(sd_bus_message& reply)
    {
        asking = false;
        std::uint32_t taken = 0;
        auto failure = BusConnection::failureOf(reply);
        // An error reply, or a reply without a uint32, ends the ask with no cookie and no further
        // settle. A wish still standing is acted on at the next setInhibited.
        if (!failure && sd_bus_message_read(&reply, "u", &taken) < 0)
            failure = "the answer held no cookie";
        if (failure)
            return complain("The screen may dim and lock: the screen saver did not take the inhibition (" + *failure + ")");
        cookie = taken;
        // Let go of while the screen saver answered: settle what is wanted now.
        settle();
    }

    void release()
    {
        // The cookie is cleared before the call, so each cookie is released at most once even when
        // UnInhibit fails. The connection stays held.
        const std::uint32_t held = *std::exchange(cookie, std::nullopt);
        auto sent = connection->call(
            {kService, kPath, kInterface, "UnInhibit"}, [&](sd_bus_message& call) { sd_bus_message_append(&call, "u", held); },
            [](sd_bus_message& reply) {
                if (auto failure = BusConnection::failureOf(reply))
                    complain("The screen saver did not take back the inhibition (" + *failure + "); closing the connection ends it");
            });
        if (!sent)
            complain("The screen saver was not asked to take back the inhibition (" + sent.error().localizedDescription()
                + "); closing the connection ends it");
    }
};

ScreenSaverInhibitor::ScreenSaverInhibitor(std::string applicationName, std::string reason)
    : m_state(std::make_shared<State>(std::move(applicationName), std::move(reason)))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // This only queues the release. The task's copy of the State pointer keeps State alive until
    // the UnInhibit goes out on the bus's queue.
    setInhibited(false);
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    BusConnection::queue(kBus)->async([state = m_state, inhibited] {
        state->wanted = inhibited;
        state->settle();
    });
}

void ScreenSaverInhibitor::flush()
{
    BusConnection::flush(kBus);
}

} // namespace desktop
