#include "platform/watchconnectivity/WCMessageSender.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/uikit/LocalSocket.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity {

namespace {

namespace localsocket = uikit::localsocket;
using Clock = localsocket::Clock;

std::unexpected<foundation::NSError> failure(WCErrorCode code, std::string message)
{
    return std::unexpected(makeWCError(code, std::move(message)));
}

} // namespace

std::expected<foundation::Dictionary, foundation::NSError> WCMessageSender::sendMessage(const foundation::Dictionary& message,
    const std::filesystem::path& folder, double timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    const std::string line = messageLine(message);
    if (line.size() - 1 > kMaximumLineBytes)
        return failure(WCErrorCode::payloadTooLarge, "The message is longer than " + std::to_string(kMaximumLineBytes) + " bytes");
    const auto socketFile = folder / "remote.sock";
    auto address = localsocket::socketAddress(socketFile);
    if (!address)
        return failure(WCErrorCode::genericError, localsocket::socketPathTooLong(socketFile));
    const int fd = localsocket::connectTo(*address);
    if (fd < 0)
        return failure(WCErrorCode::notReachable, "No session listens on " + socketFile.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (auto uid = localsocket::peerUid(fd); !uid || *uid != ::geteuid())
        return failure(WCErrorCode::invalidParameter, "The session on " + socketFile.string() + " belongs to another user");
    // A session that refuses the connection answers at once and closes, maybe before the line is
    // sent: its answer is still there to read.
    const bool sent = localsocket::sendAll(fd, line, deadline);
    std::string answer;
    char chunk[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, localsocket::millisecondsUntil(deadline));
        if (ready == 0)
            return failure(WCErrorCode::messageReplyTimedOut, "The program did not answer in time");
        if (ready < 0 && errno == EINTR)
            continue;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return failure(WCErrorCode::messageReplyFailed, sent ? "The program closed the connection without an answer"
                                                                 : "The message could not be sent");
        answer.append(chunk, static_cast<std::size_t>(got));
        if (auto end = answer.find('\n'); end != std::string::npos)
            return parseReplyLine(std::string_view(answer).substr(0, end));
        if (answer.size() > 64 * 1024)
            return failure(WCErrorCode::messageReplyFailed, "The program gave no readable answer");
    }
}

} // namespace watchconnectivity
