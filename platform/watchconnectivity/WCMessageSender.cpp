/*
 * Sends one watch message to "remote.sock" in a folder and turns what comes back into a reply or a
 * WCErrorDomain error. The dictionary becomes a JSON line and is checked against the line limit.
 * It then goes through LocalLineClient::exchange with the caller's timeout. An answer line is read
 * by parseReplyLine. Each client failure is mapped to one error code, with a message that names
 * the socket where that helps.
 */
#include "platform/watchconnectivity/WCMessageSender.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/LocalLineClient.h"
#include "platform/watchconnectivity/WCError.h"
#include "platform/watchconnectivity/WCMessageLine.h"

namespace watchconnectivity {

namespace {

using foundation::LocalLineClient;

// Wraps a WC error so that each branch can return it directly as the expected's error.
std::unexpected<foundation::NSError> failure(WCErrorCode code, std::string message)
{
    return std::unexpected(makeWCError(code, std::move(message)));
}

} // namespace

std::expected<foundation::Dictionary, foundation::NSError> WCMessageSender::sendMessage(const foundation::Dictionary& message,
    const std::filesystem::path& folder, double timeoutSeconds)
{
    std::string line = messageLine(message);
    // kMaximumLineBytes counts only the bytes before the newline, so the newline is removed before
    // the size check. A 4096-byte object passes; 4097 bytes fail.
    line.pop_back();
    if (line.size() > kMaximumLineBytes)
        return failure(WCErrorCode::payloadTooLarge, "The message is longer than " + std::to_string(kMaximumLineBytes) + " bytes");
    const auto socketFile = folder / "remote.sock";
    LocalLineClient::Options options;
    options.timeoutSeconds = timeoutSeconds;
    auto answer = LocalLineClient::exchange(socketFile, std::move(line), options);
    if (answer)
        return parseReplyLine(*answer);
    const auto& error = answer.error();
    switch (error.failure) {
    case LocalLineClient::Failure::unaddressable:
        return failure(WCErrorCode::genericError, error.reason);
    case LocalLineClient::Failure::busy: {
        // Not "not running": the program runs, and has not got to the connections before ours.
        char seconds[32];
        // %g prints the timeout compactly, e.g. 3.0 as "3" and 0.5 as "0.5".
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
        return failure(WCErrorCode::messageReplyTimedOut,
            "The program is busy: " + socketFile.string() + " took no new connection within " + seconds + " s");
    }
    case LocalLineClient::Failure::inaccessible:
        return failure(WCErrorCode::genericError, error.reason);
    case LocalLineClient::Failure::unreachable:
        // strerror turns the client's saved errno into the reason shown after the socket path.
        return failure(WCErrorCode::notReachable, "No session listens on " + socketFile.string() + ": " + std::strerror(error.systemError));
    case LocalLineClient::Failure::foreignPath:
        // Not "not running": the program may well run, unable to listen until the path is freed.
        return failure(WCErrorCode::genericError, error.reason + "; the program cannot be reached until it is removed");
    case LocalLineClient::Failure::otherUser:
        return failure(WCErrorCode::invalidParameter, "The session on " + socketFile.string() + " belongs to another user");
    case LocalLineClient::Failure::timedOut:
        return failure(WCErrorCode::messageReplyTimedOut, "The program did not answer in time");
    case LocalLineClient::Failure::noAnswer:
        return failure(WCErrorCode::messageReplyFailed, error.sent ? "The program closed the connection without an answer"
                                                                   : "The message could not be sent");
    // An unreadable answer leaves the switch and gets the messageReplyFailed error below.
    case LocalLineClient::Failure::unreadable:
        break;
    }
    return failure(WCErrorCode::messageReplyFailed, "The program gave no readable answer");
}

} // namespace watchconnectivity
