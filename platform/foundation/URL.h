#pragma once
// An absolute or relative URL reference, parsed strictly by RFC 3986 (liburiparser): a text with a
// space, a stray "%", a bad port or any character a URL cannot hold is refused, never "repaired".
// The text is kept as given (absoluteString); the component accessors read it. File URLs are made
// from paths with every unsafe character percent-encoded.
//
// A URL is an immutable value, safe to copy and share across threads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class URL {
public:
    // The URL of a text, or none when it is not a URL reference (the empty text included).
    static std::optional<URL> parse(std::string_view text);

    // "file://" and the absolute form of the path (relative paths are taken from the current
    // folder), percent-encoded.
    static URL fileURL(const std::filesystem::path& path);

    const std::string& absoluteString() const { return m_text; }

    // The scheme as written ("https"); empty for a relative reference.
    std::string scheme() const;
    // The host, percent-decoded, without an IPv6 literal's brackets; none without an authority.
    std::optional<std::string> host() const;
    // The path, percent-decoded, without a trailing slash (except the root "/"), as the platform
    // answers; for a file URL, the file-system path.
    std::string path() const;
    // Query and fragment as written (percent-encoded), without "?" and "#".
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    // True for the scheme "file" (in any case).
    bool isFileURL() const;
    // An "https" URL (in any case) with a host that is not empty: the only kind the program fetches.
    bool isHTTPSWithHost() const;

    bool operator==(const URL& other) const { return m_text == other.m_text; }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t length = 0;
        bool present = false;
    };

    explicit URL(std::string text) : m_text(std::move(text)) {}
    // Whether the scheme is `lowercaseScheme`, compared without regard to case (RFC 3986 3.1).
    bool hasScheme(std::string_view lowercaseScheme) const;
    std::string slice(Range range) const { return m_text.substr(range.begin, range.length); }

    std::string m_text;
    Range m_scheme, m_host, m_path, m_query, m_fragment;
};

// Percent-encoding for the parts of a URL: every byte outside the unreserved characters and the
// part's allowed delimiters becomes %XX (upper-case hex).
enum class URLPart { path, queryItem };
std::string percentEncode(std::string_view text, URLPart part);
// Decodes %XX sequences; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

} // namespace foundation
