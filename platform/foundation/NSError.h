#pragma once
// The platform's error value: a domain, a code and a user-information dictionary whose
// NSLocalizedDescriptionKey entry, when present, is the readable message. Errors from SQLite,
// FFmpeg or the file system are turned into one of these once, at the platform boundary.

#include <string>

#include "platform/foundation/PropertyList.h"

namespace foundation {

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
// Why the operation failed, in a sentence of its own (the message may already include it).
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";

class NSError {
public:
    NSError(std::string domain, long code, Dictionary userInfo = {})
        : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo)) {}

    // An error of the given domain and code whose localised description is `message`.
    static NSError withDescription(std::string domain, long code, std::string message);

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const Dictionary& userInfo() const { return m_userInfo; }

    // The message under NSLocalizedDescriptionKey, else the platform's generic sentence
    // "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;

    // The error's text form as the platform prints it, for diagnostics:
    //   Error Domain=<domain> Code=<code> "<message>" UserInfo={<key>=<value>, ...}
    // The message is "(null)" when the user information has none; "UserInfo={...}" is left out
    // when the user information is empty.
    std::string description() const;

    bool operator==(const NSError&) const = default;

private:
    std::string m_domain;
    long m_code;
    Dictionary m_userInfo;
};

// Stops the program: writes the message to the log (and standard error), then aborts. Only for
// what the system calls a programming error (a missing shipped resource, an ill-formed fixed
// address); outside input never reaches it.
[[noreturn]] void fatalError(const std::string& message = {});

} // namespace foundation
