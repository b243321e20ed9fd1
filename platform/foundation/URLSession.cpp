/*
 * Fetches a URL's body with one libcurl easy handle per call and returns it as Data or as an
 * NSError in NSURLErrorDomain. `data` checks the scheme, initialises libcurl once per process,
 * sets the options, and lets `writeBody` gather bytes into a `Sink` that enforces the size cap.
 * After the transfer, curl result codes are mapped to platform error codes.
 */
#include "platform/foundation/URLSession.h"
#include "platform/foundation/NoDestructor.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// The transfer's buffer; `exceeded` records that `writeBody` refused bytes, which curl reports
// only as a generic write error.
struct Sink {
    Data bytes;
    std::size_t limit = 0;
    bool exceeded = false;
};

std::size_t writeBody(char* pointer, std::size_t size, std::size_t count, void* context)
{
    auto* sink = static_cast<Sink*>(context);
    std::size_t n = size * count;
    // Example: with a limit of 16 MiB and 16 MiB already held, any further chunk is refused.
    if (sink->bytes.size() + n > sink->limit) {
        sink->exceeded = true;
        // Returning fewer bytes than offered makes curl stop with CURLE_WRITE_ERROR.
        return 0; // ends the transfer with a write error
    }
    sink->bytes.insert(sink->bytes.end(), pointer, pointer + n);
    return n;
}

NSError urlError(long code, const std::string& message, const URL& url)
{
    return NSError(NSURLErrorDomain, code,
        Dictionary{{NSLocalizedDescriptionKey, PropertyList(message)}, {"NSErrorFailingURLStringKey", PropertyList(url.absoluteString())}});
}

// ASCII-insensitive comparison: OR-ing 0x20 turns 'H' into 'h', so "HTTPS" matches. `wanted` must
// be lower-case.
bool schemeIs(const URL& url, std::string_view wanted)
{
    auto scheme = url.scheme();
    if (scheme.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((scheme[i] | 0x20) != wanted[i])
            return false;
    return true;
}

} // namespace

const URLSession& URLSession::shared()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    static const NoDestructor<URLSession> session;
    return *session;
}

std::expected<Data, NSError> URLSession::data(const URL& url) const
{
    if (!schemeIs(url, "https") && !schemeIs(url, "file"))
        return std::unexpected(urlError(-1002, "unsupported URL", url));

    static std::once_flag once;
    // Global initialisation must come before any easy handle; call_once runs it exactly once even
    // when several threads load at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CurlPtr curl(curl_easy_init());
    if (!curl)
        return std::unexpected(urlError(-1, "The network library could not be started.", url));

    Sink sink;
    sink.limit = m_configuration.maximumBytes;
    auto timeout = static_cast<long>(m_configuration.timeout.count());
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.absoluteString().c_str());
    // libcurl enforces the same scheme rule as the check above, and the redirect list keeps a
    // redirect from reaching file or plain http.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,file");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // With NOSIGNAL set, timeouts do not use signals, which matters when several threads load at
    // once.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // Refuses early when the size is announced; `writeBody` catches bodies of unknown size.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_configuration.maximumBytes));
    // An empty string accepts every encoding curl supports, and the body arrives decoded, so the
    // cap counts decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (m_configuration.certificateAuthorities) {
        // curl copies option strings, so this local may end before the transfer runs.
        const std::string authorities = m_configuration.certificateAuthorities->string();
        curl_easy_setopt(h, CURLOPT_CAINFO, authorities.c_str());
        // Clearing the directory means only the given PEM file is trusted.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK)
        return std::move(sink.bytes);
    // Checked before the switch, because the sink's refusal otherwise falls to the default case as
    // a write error.
    if (sink.exceeded || result == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected(urlError(-1103, "resource exceeds maximum size", url));
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return std::unexpected(urlError(-1002, "unsupported URL", url));
    case CURLE_OPERATION_TIMEDOUT:
        return std::unexpected(urlError(-1001, "The request timed out.", url));
    case CURLE_FILE_COULDNT_READ_FILE:
        return std::unexpected(urlError(-1100, "The requested URL was not found on this server.", url));
    case CURLE_COULDNT_RESOLVE_HOST:
        return std::unexpected(urlError(-1003, "A server with the specified hostname could not be found.", url));
    case CURLE_COULDNT_CONNECT:
        return std::unexpected(urlError(-1004, "Could not connect to the server.", url));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return std::unexpected(urlError(-1202, "The certificate for this server is invalid.", url));
    default:
        return std::unexpected(urlError(-1, curl_easy_strerror(result), url));
    }
}

} // namespace foundation
