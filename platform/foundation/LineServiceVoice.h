#pragma once
// How a service on a LocalLineServer speaks: the instance channel, whose lines are requests, and
// the watch session, whose lines are messages. It writes the service's notices in the server's
// log category, and words once, for both, what the server refuses by itself: each refused line is
// logged "Refused a <word>: <why>" and answered, with the service's own error code, in the
// service's own form; another user's connection is logged with its user id and answered with the
// service's own sentence. Peers and users read these texts (and tests hold them), so each service
// keeps its words exactly.
//
// One client must not fill the log: the refusals go through a LogLimiter, so of each kind (each of
// the server's faults, another user's connection, each error code of the service's own refusals)
// at most one a second is logged, on the platform clock, then the latest of those held back with
// the count of the others: "… (and 12 more like it in the last second)".
//
// The services copy it into the server's handlers; the copies share the limiter, which belongs to
// the server's queue, where refusals are logged. Notices may come from any thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LocalLineServer.h"
#include "platform/foundation/LogLimiter.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"

namespace foundation {

class LineServiceVoice {
public:
    // The error code of the service's domain that each of the server's own refusals answers with.
    struct Codes {
        long otherUser = 0;
        long nulByte = 0;
        long tooLong = 0;
        long unterminated = 0;
        long silent = 0;
        long unanswered = 0;
    };
    struct Wording {
        // What a line is to the service's peers: "request", "message".
        std::string word;
        std::string errorDomain;
        Codes codes;
        // Why another user's connection is refused: as logged after its user id, and as answered.
        std::string otherUserNotice;
        std::string otherUserAnswer;
        // A refusal's answer line in the service's form, with or without its newline.
        std::function<std::string(const NSError&)> answerLine;
    };

    // Speaks for the server that `server` configures, on its queue: its log category, its line
    // limit and its silence time-out.
    LineServiceVoice(Wording wording, const LocalLineServer::Configuration& server, std::shared_ptr<DispatchQueue> queue);

    // A notice of the service.
    void log(OSLogType type, const std::string& message) const;
    // Logs a refused line and gives its answer line. The server's queue only, as is `answer`.
    std::string refuse(const NSError& error) const;
    // The answer line to one of the server's own refusals: the server's `refusal` handler.
    std::string answer(const LocalLineServer::Refusal& refusal) const;

private:
    std::string refuse(const NSError& error, const std::string& kind) const;
    void logRefusal(const std::string& kind, std::string message) const;

    Wording m_wording;
    std::shared_ptr<LogLimiter> m_refusals;
    std::string m_logCategory;
    std::size_t m_lineBytes;
    double m_silenceSeconds;
};

} // namespace foundation
