#pragma once
// One request to the running instance of the program, as a second start sends it: the URLs it was
// given or the shortcut action it was asked to run. On the socket it is one JSON line,
//
//   {"open": ["bivista://record", …]}   or   {"action": "recordVideo"}
//
// and the answer is one line, {"ok": true} or {"ok": false, "error": "…"}. An empty "open" list
// only brings the running window to the front.
//
// Outside input: `parse` takes a line from another process and accepts it only when it is a JSON
// object with exactly one of the two members, every URL parses and has a scheme the program
// answers, and the action is one of the program's launcher actions; anything else is refused whole with an
// error saying why. Plain values and pure functions; safe from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace desktop {

inline constexpr std::string_view InstanceErrorDomain = "BivistaInstanceErrorDomain";

enum class InstanceError : long {
    lineTooLong = 1,   // more than the line limit before a newline
    notJSON,           // not a JSON document (random bytes included)
    malformed,         // JSON, but not one of the two request shapes
    undeclaredScheme,  // a URL that does not parse, or whose scheme the program does not answer
    undeclaredAction,  // an action that is not one of the launcher actions
    refusedPeer,       // a peer of another user
    timedOut,          // no whole line (or answer) in time
    noAnswer,          // the instance closed the connection without a whole answer
    quitting,          // the instance is quitting and takes nothing more
    unavailable,       // the instance folder or socket cannot be used
};

foundation::NSError makeInstanceError(InstanceError code, std::string message);

// What a request may name: the URL schemes the program answers (lower-cased; a URL's scheme is
// compared without regard to case) and the types of its launcher actions, in the order the bundle
// declares them (the application makes it from its manifest).
struct InstanceVocabulary {
    std::vector<std::string> urlSchemes;
    std::vector<std::string> actions;
};

struct InstanceRequest {
    std::vector<foundation::URL> urls;
    std::optional<std::string> action;

    // Checks command-line arguments as `parse` checks a line.
    static std::expected<InstanceRequest, foundation::NSError> fromArguments(const std::vector<std::string>& urls,
        const std::optional<std::string>& action, const InstanceVocabulary& vocabulary);
    // `line` without its newline.
    static std::expected<InstanceRequest, foundation::NSError> parse(std::string_view line, const InstanceVocabulary& vocabulary);

    // The request's JSON line, with its newline.
    std::string line() const;
};

// The answer line (with its newline) for an accepted request or a refusal.
std::string instanceReplyLine(const std::expected<void, foundation::NSError>& result);
// Reads an answer line (without its newline): success, or the error the instance gave.
std::expected<void, foundation::NSError> parseInstanceReply(std::string_view line);

} // namespace desktop
