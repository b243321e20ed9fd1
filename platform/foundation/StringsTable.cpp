/*
 * Turns the bytes of a strings table into a key-to-value map. parse first brings the encoding to
 * UTF-8: UTF-16 with either byte-order mark is rewritten, and a UTF-8 mark is stripped. A one-pass
 * Parser then walks the text with a single cursor, reading a quoted key, an optional "=" with a
 * quoted value, and a ";" in turn, and writes each entry straight into the table's map. On the
 * first error the parser stops where it is; parse logs that error with the line counted up to the
 * cursor and returns the entries already stored. load only reads a file's bytes for parse, and
 * find looks keys up in the finished map.
 */
#include "platform/foundation/StringsTable.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace foundation {

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its size; U+00E9 gives 0xC3 (0xC0 | 0xE9
// >> 6), then 0xA9 (0x80 | 0xE9 & 0x3F).
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 with a byte-order mark, as older tools write tables, turned into UTF-8. A lone surrogate
// becomes U+FFFD; an odd trailing byte is dropped.
enum class ByteOrder { littleEndian, bigEndian };

std::string utf16ToUtf8(std::string_view bytes, ByteOrder order)
{
    const bool bigEndian = order == ByteOrder::bigEndian;
    std::string out;
    auto unitAt = [&](std::size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    // Starts at 2 to skip the byte-order mark that parse has already matched; `i + 1 < size` keeps
    // both bytes of a unit in range, so an odd last byte is never read.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char32_t u = unitAt(i);
        // A pair is joined only when a next unit exists (`i + 3 < size`) and is a low surrogate:
        // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i skips both units.
        if (isHighSurrogate(u) && i + 3 < bytes.size() && isLowSurrogate(unitAt(i + 2))) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            i += 2;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Reads the text with one cursor, m_pos, which every helper moves forward; on an error the cursor
// stays at the fault, so line() can report where it is. It holds only a view, so the text must
// outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // Fills `entries` until the end or the first error; returns the error, if any.
    std::optional<std::string> run(std::map<std::string, std::string, std::less<>>& entries)
    {
        // Each round reads one entry; only reaching the end between entries ends without error, so
        // a file that stops inside an entry reports the part that is missing.
        for (;;) {
            if (auto e = skipSpaceAndComments())
                return e;
            if (atEnd())
                return std::nullopt;
            std::string key, value;
            if (auto e = quoted(key))
                return e;
            if (auto e = skipSpaceAndComments())
                return e;
            if (peek() == ';') {
                // The short form "key"; stands for "key" = "key";.
                ++m_pos;
                // insert_or_assign, as in the full form, so a later entry with the same key
                // replaces the earlier value.
                entries.insert_or_assign(key, key);
                continue;
            }
            if (peek() != '=')
                return std::string("expected \u201c=\u201d after a key");
            ++m_pos;
            if (auto e = skipSpaceAndComments())
                return e;
            if (auto e = quoted(value))
                return e;
            if (auto e = skipSpaceAndComments())
                return e;
            if (peek() != ';')
                return std::string("expected \u201c;\u201d after a value");
            ++m_pos;
            entries.insert_or_assign(std::move(key), std::move(value));
        }
    }

    // Counts the newlines before the cursor, starting from 1; it rescans the text, so it is only
    // called when an error is logged.
    int line() const
    {
        int n = 1;
        for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i)
            n += m_text[i] == '\n';
        return n;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end it gives '\0', which matches none of the expected punctuation, so the end reads
    // as a missing "=" or ";".
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    std::optional<std::string> skipSpaceAndComments()
    {
        while (!atEnd()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                auto end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                auto end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos)
                    return std::string("unterminated comment");
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    // Reads exactly four hex digits of either case; with too few characters or a non-digit it
    // returns none and leaves the cursor where it was, which lets the surrogate handling below
    // back up.
    std::optional<char32_t> hex4()
    {
        if (m_pos + 4 > m_text.size())
            return std::nullopt;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_pos + i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + char32_t(d);
        }
        m_pos += 4;
        return v;
    }

    // Appends the unescaped text to `out` and leaves the cursor after the closing quote; bytes
    // that are not escapes are copied as they are, so UTF-8 passes through unchanged.
    std::optional<std::string> quoted(std::string& out)
    {
        if (peek() != '"')
            return std::string("expected a quoted text");
        ++m_pos;
        while (!atEnd()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // text.
            if (atEnd())
                break;
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'U':
            case 'u': {
                auto unit = hex4();
                if (!unit)
                    return std::string("malformed \\U escape");
                char32_t c32 = *unit;
                if (isHighSurrogate(c32)) {
                    auto save = m_pos;
                    std::optional<char32_t> low;
                    if (m_text.substr(m_pos, 2) == "\\U" || m_text.substr(m_pos, 2) == "\\u") {
                        m_pos += 2;
                        low = hex4();
                    }
                    if (low && isLowSurrogate(*low)) {
                        c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
                    } else {
                        m_pos = save;
                        c32 = 0xFFFD;
                    }
                } else if (isLowSurrogate(c32)) {
                    // A low surrogate with no high one before it is also replaced by U+FFFD.
                    c32 = 0xFFFD;
                }
                appendUtf8(out, c32);
                break;
            }
            default: out += e; break; // \" \\ and any other character stand for themselves
            }
        }
        return std::string("unterminated text");
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

// `converted` lives in this scope because after a conversion `text` views it; it must last until
// parsing ends.
StringsTable StringsTable::parse(std::string_view text, std::string_view sourceName)
{
    std::string converted;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
        converted = utf16ToUtf8(text, ByteOrder::littleEndian);
        text = converted;
    } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF) {
        converted = utf16ToUtf8(text, ByteOrder::bigEndian);
        text = converted;
    } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }

    StringsTable table;
    Parser parser(text);
    // The parser fills the table's map directly, so after an error the entries read before it are
    // still in the returned table.
    if (auto error = parser.run(table.m_entries)) {
        // A function-local static: the log object is made once, on the first malformed table.
        static const NoDestructor<OSLog> log("", "Localization");
        writeLog(*log, OSLogType::error,
            "Malformed strings table " + std::string(sourceName) + " at line " + std::to_string(parser.line()) + ": " + *error
                + "; keeping the " + std::to_string(table.m_entries.size()) + " entries before it");
    }
    return table;
}

StringsTable StringsTable::load(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes exact, so the marks and units of a UTF-16 table reach parse
    // unchanged.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty table and no log line; only malformed contents
    // are logged.
    if (!in)
        return {};
    std::ostringstream contents;
    contents << in.rdbuf();
    // The temporary string lives until parse returns, and the map stores std::string copies, not
    // views, of keys and values.
    return parse(contents.str(), path.string());
}

// The transparent comparator std::less<> finds a string_view key without building a std::string;
// the returned pointer stays valid as long as the table does.
const std::string* StringsTable::find(std::string_view key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

} // namespace foundation
