/*
 * Percent-encoding helpers plus URL parsing. parse copies the text into the URL and lets uriparser
 * check it and find scheme, host, port, query and fragment. Each part is stored as an offset range
 * into that copy, so the ranges stay correct when the URL is moved or copied. The path range is
 * found by scanning the text itself. Accessors slice those ranges on demand, decoding host and
 * path, and the scheme tests compare without regard to case.
 */
#include "platform/foundation/URL.h"

#include <charconv>
#include <uriparser/Uri.h>

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/TextCase.h"

namespace foundation {

namespace {

bool isUnreserved(unsigned char c)
{
    // The unreserved set of RFC 3986, which no part encodes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string_view allowedDelimiters(URLPart part)
{
    switch (part) {
    case URLPart::path: return "!$&'()*+,;=:@/";
    // "&", "=" and "+" mean something inside a query, "#" ends it: always encoded in an item.
    case URLPart::queryItem: return "!$'()*,;:@/?";
    }
    // Reached only for a value outside the enum; then no delimiter is allowed, so every byte but
    // the unreserved ones is encoded.
    return {};
}

} // namespace

std::string percentEncode(std::string_view text, URLPart part)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto allowed = allowedDelimiters(part);
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, so a multibyte character is encoded per byte: é (C3 A9) becomes %C3%A9,
    // and a space becomes %20.
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || allowed.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside the text; a % with fewer than two characters after it,
        // or a non-hex one, is copied as is. %41 gives A, and the decoded byte may be anything,
        // NUL included.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<URL> URL::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // The URL is built first so that uriparser's pointers point into url.m_text, the copy that is
    // kept, and offsets from base slice that same string.
    URL url{std::string(text)};
    const char* base = url.m_text.data();

    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, base, base + url.m_text.size(), &errorPos) != URI_SUCCESS)
        return std::nullopt;
    auto range = [&](const UriTextRangeA& r) {
        Range out;
        // uriparser points an empty part at a static empty text outside ours; that part is absent.
        if (r.first && r.first >= base && r.afterLast >= r.first && r.afterLast <= base + url.m_text.size()) {
            out.present = true;
            out.begin = std::size_t(r.first - base);
            out.length = std::size_t(r.afterLast - r.first);
        }
        return out;
    };
    url.m_scheme = range(uri.scheme);
    url.m_host = range(uri.hostText);
    const Range port = range(uri.portText);
    url.m_query = range(uri.query);
    url.m_fragment = range(uri.fragment);
    // The members are freed as soon as the ranges are read; after this only the offsets are used.
    uriFreeUriMembersA(&uri);

    // The path runs from the end of the authority (or the scheme) to the query or the fragment.
    const std::string& s = url.m_text;
    std::size_t start = url.m_scheme.present ? url.m_scheme.begin + url.m_scheme.length + 1 : 0;
    if (s.compare(start, 2, "//") == 0) {
        if (!url.m_host.present) // an empty authority ("file:///tmp") still has a host, the empty one
            url.m_host = Range{start + 2, 0, true};
        start = s.find_first_of("/?#", start + 2);
    }
    if (start == std::string::npos)
        start = s.size();
    std::size_t end = s.find_first_of("?#", start);
    if (end == std::string::npos)
        end = s.size();
    url.m_path = Range{start, end - start, true};

    // A port that is no number up to 65535 makes the text no URL, as the platform refuses it.
    if (port.present && port.length > 0) {
        int number = 0;
        auto p = s.data() + port.begin;
        auto [ptr, ec] = std::from_chars(p, p + port.length, number);
        if (ec != std::errc() || ptr != p + port.length || number > 65535)
            return std::nullopt;
    }
    return url;
}

URL URL::fileURL(const std::filesystem::path& path)
{
    std::error_code ec;
    // With the error_code overload a failure sets ec instead of throwing, and the path is then
    // used as given.
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    auto parsed = parse("file://" + percentEncode(absolute.string(), URLPart::path));
    // Encoding leaves only characters a path may hold, so the text always parses.
    return parsed ? *parsed : URL("file:///");
}

std::string URL::scheme() const { return m_scheme.present ? slice(m_scheme) : std::string(); }

std::optional<std::string> URL::host() const
{
    if (!m_host.present)
        return std::nullopt;
    return percentDecode(slice(m_host));
}

std::string URL::path() const
{
    auto decoded = percentDecode(slice(m_path));
    // Trims one trailing slash after decoding but keeps a lone "/": /a/ gives /a.
    if (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    return decoded;
}

std::optional<std::string> URL::query() const
{
    return m_query.present ? std::optional(slice(m_query)) : std::nullopt;
}

std::optional<std::string> URL::fragment() const
{
    return m_fragment.present ? std::optional(slice(m_fragment)) : std::nullopt;
}

bool URL::hasScheme(std::string_view lowercaseScheme) const
{
    // Only the URL's side is lower-cased, so callers pass the scheme in lower case; HTTPS then
    // matches https.
    return m_scheme.present && asciiLowercased(slice(m_scheme)) == lowercaseScheme;
}

bool URL::isFileURL() const { return hasScheme("file"); }

bool URL::isHTTPSWithHost() const
{
    if (!hasScheme("https"))
        return false;
    auto h = host();
    return h && !h->empty();
}

} // namespace foundation
