#pragma once
// The client of a LocalLineServer: connects to `socket`, sends one line and takes the first answer
// line. Only a server run by this process's user is talked to (SO_PEERCRED). A server that
// refuses the connection may answer and close before the line is sent; that answer still counts.
//
// With `waitForListener`, a socket that does not take connections yet (a server that holds its
// lock and is still on its way to listening, or listening again after its path was lost) is
// connected to again whenever what sits on its path changes (watched by inotify, as the server
// watches it), until the time-out; without it, or without the socket's folder, the first refusal
// is the answer. A path that holds something other than a socket, or that cannot be looked at (a
// folder on the way that this user may not enter), fails at once; a listener whose backlog stays
// full until the time-out is busy, not unreachable.
//
// The time-out runs on the installed clock. The asynchronous form does its work and calls
// `completion` on `queue` (a serial queue); the blocking form runs it on a queue of its own and
// waits for it, so it must not be called from a queue whose work the answer needs.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"

namespace foundation {

class LocalLineClient {
public:
    struct Options {
        double timeoutSeconds = 3.0;
        bool waitForListener = false;
        // An answer line longer than this is unreadable.
        std::size_t answerBytes = 64 * 1024;
    };

    enum class Failure {
        unaddressable, // no address reaches the path (reason says why: too long, and no /proc)
        unreachable,   // nothing listens (systemError says what connect found)
        busy,          // a listener whose backlog stayed full until the time-out
        foreignPath,   // the path holds something that is not a socket (reason says what)
        inaccessible,  // the path cannot be looked at: a folder on the way may not be entered (reason says why)
        otherUser,     // the server runs as another user
        timedOut,      // connected, but no answer in time
        noAnswer,      // the server closed the connection without a whole answer line
        unreadable,    // an answer line longer than answerBytes
    };
    struct Error {
        Failure failure;
        int systemError = 0;
        bool sent = false; // whether the whole line went out
        std::string reason;
    };
    using Result = std::expected<std::string, Error>;

    // `line` without its newline; the answer without its newline.
    static void exchange(const std::filesystem::path& socket, std::string line, Options options,
        std::shared_ptr<DispatchQueue> queue, std::function<void(Result)> completion);
    static Result exchange(const std::filesystem::path& socket, std::string line, Options options);
};

} // namespace foundation
