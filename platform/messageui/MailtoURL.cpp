/*
 * Builds a mailto URL from a MailDraft by hand. Addresses are percent-encoded with "@" kept and
 * joined by commas. Subject and body are percent-encoded byte by byte, with the body's line breaks
 * first turned into CRLF. Headers follow with "?" before the first and "&" between the rest. The
 * text is then parsed into a URL, and a failed parse is fatal.
 */
#include "platform/messageui/MailtoURL.h"

#include "platform/foundation/NSError.h"

namespace messageui {

namespace {

enum class Part { address, headerValue };

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
        || c == '~';
}

// Each byte outside the unreserved set, and outside "@" for an address, becomes "%" and two
// uppercase hex digits. So "a b" gives "a%20b", and the UTF-8 bytes 0xC3 0xA9 give "%C3%A9".
std::string encode(std::string_view text, Part part)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c) || (part == Part::address && c == '@')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first: "," (0x2C) becomes "%2C".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// A lone LF or CR becomes CRLF; a CRLF stays one.
std::string withCRLF(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR followed by LF is consumed as one break. "a\r\nb\nc" gives "a\r\nb\r\nc", while
        // "\n\r" counts as two breaks and gives "\r\n\r\n".
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string addresses(const std::vector<std::string>& list)
{
    std::string out;
    for (const auto& address : list) {
        // Empty entries are skipped before the separator is added, so ["a", "", "b"] gives "a,b",
        // never "a,,b".
        if (address.empty())
            continue;
        if (!out.empty())
            out += ',';
        out += encode(address, Part::address);
    }
    return out;
}

} // namespace

foundation::URL mailtoURL(const MailDraft& draft)
{
    std::string text = "mailto:" + addresses(draft.toRecipients);
    std::vector<std::pair<std::string, std::string>> headers;
    // A list that yields no addresses adds no header at all, not an empty "cc=".
    if (auto cc = addresses(draft.ccRecipients); !cc.empty())
        headers.emplace_back("cc", cc);
    if (auto bcc = addresses(draft.bccRecipients); !bcc.empty())
        headers.emplace_back("bcc", bcc);
    if (draft.subject)
        headers.emplace_back("subject", encode(*draft.subject, Part::headerValue));
    if (draft.body)
        headers.emplace_back("body", encode(withCRLF(*draft.body), Part::headerValue));
    // The first header gets "?" and every later one "&", in the order cc, bcc, subject, body.
    for (std::size_t i = 0; i < headers.size(); ++i)
        text += (i == 0 ? "?" : "&") + headers[i].first + "=" + headers[i].second;
    // Every byte outside the URL's own set is encoded above, so the text always parses.
    auto url = foundation::URL::parse(text);
    if (!url)
        foundation::fatalError("An encoded mailto URL did not parse: " + text);
    return *url;
}

} // namespace messageui
