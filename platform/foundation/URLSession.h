#pragma once
// Loading the contents of a URL, on libcurl. Only https and file URLs are fetched (redirects only
// to https); every other scheme is refused before any connection is made. Each load has a size cap
// and a timeout, so a hostile or stuck server can neither fill memory nor hang the caller. The
// response status is not examined: a body is a body, as the platform's data task delivers it.
//
// `data` blocks the calling thread until the load ends: call it from a serial queue or a global
// queue, never from the main thread. A URLSession is immutable; one may be used from any thread.
// Failures are NSErrors in "NSURLErrorDomain" with the platform's codes (-1002 unsupported URL,
// -1001 timed out, -1103 too large, -1100 no such file, -1003 unknown host, -1004 cannot connect,
// -1202 bad certificate, -1 otherwise).

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

namespace foundation {

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

class URLSession {
public:
    struct Configuration {
        std::size_t maximumBytes = 16 * 1024 * 1024;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        // The certificates (a PEM file) that https servers are checked against in place of the
        // system's store; a test's own local server brings its own. None: the system's store.
        std::optional<std::filesystem::path> certificateAuthorities;
    };

    URLSession() : URLSession(Configuration{}) {}
    explicit URLSession(Configuration configuration) : m_configuration(configuration) {}
    // A session with the default configuration.
    static const URLSession& shared();

    std::expected<Data, NSError> data(const URL& url) const;

    const Configuration& configuration() const { return m_configuration; }

private:
    Configuration m_configuration;
};

} // namespace foundation
