#include "platform/foundation/LineServiceVoice.h"

#include <cstdio>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// At most one refusal is logged in this many seconds.
constexpr double kRefusalLogSeconds = 1.0;

// A time-out as people write it: "2", "0.5", never "2.000000".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// The refusals of one socket: when one was last logged, and those held back since.
class LineServiceVoice::RefusalLog : public std::enable_shared_from_this<RefusalLog> {
public:
    RefusalLog(std::shared_ptr<DispatchQueue> queue, std::string logCategory)
        : m_queue(std::move(queue)), m_logCategory(std::move(logCategory))
    {
    }

    void note(std::string message)
    {
        m_queue->assertCurrent();
        const double now = Clock::current().monotonicNow();
        if (m_heldBack == 0 && (!m_loggedAt || now - *m_loggedAt >= kRefusalLogSeconds)) {
            write(std::move(message), now);
            return;
        }
        m_latest = std::move(message);
        // The first held back: the rest of the second is told once it is over.
        if (++m_heldBack == 1)
            m_queue->asyncAfter(*m_loggedAt + kRefusalLogSeconds - now, [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->tellHeldBack();
            });
    }

private:
    void tellHeldBack()
    {
        m_queue->assertCurrent();
        auto message = std::move(m_latest);
        if (m_heldBack > 1)
            message += " (and " + std::to_string(m_heldBack - 1) + " more not logged: at most one refusal is logged a second)";
        m_heldBack = 0;
        write(std::move(message), Clock::current().monotonicNow());
    }

    void write(std::string message, double now)
    {
        m_loggedAt = now;
        writeLog(OSLog(Paths::kBundleIdentifier, m_logCategory), OSLogType::error, message);
    }

    const std::shared_ptr<DispatchQueue> m_queue;
    const std::string m_logCategory;
    std::optional<double> m_loggedAt;
    std::size_t m_heldBack = 0;
    std::string m_latest;
};

LineServiceVoice::LineServiceVoice(Wording wording, const LocalLineServer::Configuration& server,
    std::shared_ptr<DispatchQueue> queue)
    : m_wording(std::move(wording))
    , m_refusals(std::make_shared<RefusalLog>(std::move(queue), server.logCategory))
    , m_logCategory(server.logCategory)
    , m_lineBytes(server.lineBytes)
    , m_silenceSeconds(server.silenceSeconds)
{
}

void LineServiceVoice::log(OSLogType type, const std::string& message) const
{
    writeLog(OSLog(Paths::kBundleIdentifier, m_logCategory), type, message);
}

void LineServiceVoice::logRefusal(std::string message) const
{
    m_refusals->note(std::move(message));
}

std::string LineServiceVoice::refuse(const NSError& error) const
{
    logRefusal("Refused a " + m_wording.word + ": " + error.localizedDescription());
    return m_wording.answerLine(error);
}

std::string LineServiceVoice::answer(const LocalLineServer::Refusal& refusal) const
{
    using Fault = LocalLineServer::Fault;
    const auto& word = m_wording.word;
    const auto& codes = m_wording.codes;
    const auto error = [&](long code, std::string message) {
        return NSError::withDescription(m_wording.errorDomain, code, std::move(message));
    };
    switch (refusal.fault) {
    case Fault::otherUser:
        // Nothing of a line came: the connection is what is refused.
        logRefusal("Refused a connection from user id "
            + (refusal.peerUid ? std::to_string(*refusal.peerUid) : std::string("unknown")) + ": " + m_wording.otherUserNotice);
        return m_wording.answerLine(error(codes.otherUser, m_wording.otherUserAnswer));
    case Fault::nulByte:
        return refuse(error(codes.nulByte, "The " + word + " holds a NUL byte"));
    case Fault::tooLong:
        return refuse(error(codes.tooLong, "The " + word + " is longer than " + std::to_string(m_lineBytes) + " bytes"));
    case Fault::unterminated:
        return refuse(error(codes.unterminated, "The " + word + " ended without a newline"));
    case Fault::silent:
        return refuse(error(codes.silent, "No whole " + word + " came within " + seconds(m_silenceSeconds) + " s"));
    case Fault::unanswered:
        break;
    }
    return refuse(error(codes.unanswered, "The " + word + " was not answered"));
}

} // namespace foundation
