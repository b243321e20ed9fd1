/*
 * Builds the log lines and answer lines for refusals. Each refusal is logged through the shared
 * LogLimiter under a kind string, then answered through the wording's answerLine. answer maps each
 * of the server's faults to the service's code and message. The public refuse handles the
 * service's own refusals, keyed by error domain and code.
 */
#include "platform/foundation/LineServiceVoice.h"

#include <cstdio>

#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// A time-out as people write it: "2", "0.5", never "2.000000".
std::string seconds(double value)
{
    char text[32];
    // %g gives at most six significant digits and no trailing zeros: 2 gives "2" and 0.5 gives
    // "0.5".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The kinds of refusal the log limits one by one: the server's own faults, and the service's
// refusals by their error code.
std::string faultKind(LocalLineServer::Fault fault)
{
    // Kinds are keyed by the fault's enumerator value, so each fault is limited on its own.
    return "fault " + std::to_string(static_cast<int>(fault));
}

std::string errorKind(const NSError& error)
{
    return "error " + error.domain() + " " + std::to_string(error.code());
}

} // namespace

LineServiceVoice::LineServiceVoice(Wording wording, const LocalLineServer::Configuration& server,
    std::shared_ptr<DispatchQueue> queue)
    : m_wording(std::move(wording))
    , m_refusals(LogLimiter::make(std::move(queue)))
    , m_logCategory(server.logCategory)
    , m_lineBytes(server.lineBytes)
    , m_silenceSeconds(server.silenceSeconds)
{
}

void LineServiceVoice::log(OSLogType type, const std::string& message) const
{
    // Service notices go straight to the log, not through the limiter.
    writeLog(OSLog(Paths::kBundleIdentifier, m_logCategory), type, message);
}

void LineServiceVoice::logRefusal(const std::string& kind, std::string message) const
{
    m_refusals->log(kind, OSLog(Paths::kBundleIdentifier, m_logCategory), OSLogType::error, std::move(message));
}

std::string LineServiceVoice::refuse(const NSError& error) const
{
    return refuse(error, errorKind(error));
}

std::string LineServiceVoice::refuse(const NSError& error, const std::string& kind) const
{
    logRefusal(kind, "Refused a " + m_wording.word + ": " + error.localizedDescription());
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
    const auto refused = [&](long code, std::string message) {
        // Server refusals are keyed by fault, not by code, so two faults that share one code are
        // still limited separately.
        return refuse(error(code, std::move(message)), faultKind(refusal.fault));
    };
    switch (refusal.fault) {
    // Logged outside refuse, with the peer's user id or "unknown", and answered with
    // otherUserAnswer under codes.otherUser.
    case Fault::otherUser:
        // Nothing of a line came: the connection is what is refused.
        logRefusal(faultKind(refusal.fault), "Refused a connection from user id "
            + (refusal.peerUid ? std::to_string(*refusal.peerUid) : std::string("unknown")) + ": " + m_wording.otherUserNotice);
        return m_wording.answerLine(error(codes.otherUser, m_wording.otherUserAnswer));
    case Fault::nulByte:
        return refused(codes.nulByte, "The " + word + " holds a NUL byte");
    case Fault::tooLong:
        // The limit named here is the line size copied from the configuration at construction.
        return refused(codes.tooLong, "The " + word + " is longer than " + std::to_string(m_lineBytes) + " bytes");
    case Fault::unterminated:
        return refused(codes.unterminated, "The " + word + " ended without a newline");
    case Fault::silent:
        return refused(codes.silent, "No whole " + word + " came within " + seconds(m_silenceSeconds) + " s");
    case Fault::unanswered:
        break;
    }
    // The unanswered fault, and any value outside the enumeration, ends here with
    // codes.unanswered.
    return refused(codes.unanswered, "The " + word + " was not answered");
}

} // namespace foundation
