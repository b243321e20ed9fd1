/*
 * Turns one preference value into a row of the preferences table and back, with arrays and
 * dictionaries packed into a tagged binary blob. putValue writes a value depth-first, each part
 * led by its kind tag, and Reader walks the same layout with a cursor, checking every length and
 * count against the bytes left before it reads or allocates. decodeTaggedValue insists on the
 * version byte and on using up every byte. decodePreferencesRow picks a decoder by the row's kind
 * text. For an array or dictionary row, the blob's top value must be of that same kind.
 */
#include "platform/foundation/detail/PreferencesCodec.h"

#include <bit>
#include <cmath>
#include <limits>

namespace foundation::detail {

namespace {

// The first byte of every tagged blob; decodeTaggedValue rejects a blob that starts with any other
// byte.
constexpr std::uint8_t kTaggedVersion = 1;
// Deep enough for any real preference; a bound keeps a hostile row from exhausting the stack.
constexpr int kMaxDepth = 64;

using Kind = PropertyList::Kind;

// Indexed by a Kind's numeric value, so the order here must follow the order of the enum's
// members.
constexpr std::string_view kKindNames[] = {"boolean", "integer", "real", "text", "data", "date", "array", "dictionary"};

// Little-endian: byte i holds bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
void putU32(Data& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU64(Data& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 32-bit length followed by the raw bytes; a two-byte text becomes 02 00 00 00 and then its two
// bytes.
void putBytes(Data& out, const void* p, std::size_t n)
{
    auto b = static_cast<const std::uint8_t*>(p);
    putU32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), b, b + n);
}

// The tag byte is the Kind's numeric value, which is what Reader::value switches on. Containers
// write their count and then each element; a dictionary writes each key as length-prefixed bytes
// just before its value, in the container's iteration order.
void putValue(Data& out, const PropertyList& v)
{
    out.push_back(static_cast<std::uint8_t>(v.kind()));
    switch (v.kind()) {
    case Kind::boolean:
        out.push_back(*v.boolean() ? 1 : 0);
        break;
    case Kind::integer:
        putU64(out, static_cast<std::uint64_t>(*v.integer()));
        break;
    case Kind::real:
        // The raw bit pattern is stored, so NaN, the infinities and negative zero come back
        // exactly.
        putU64(out, std::bit_cast<std::uint64_t>(*v.real()));
        break;
    case Kind::text:
        putBytes(out, v.text()->data(), v.text()->size());
        break;
    case Kind::data:
        putBytes(out, v.data()->data(), v.data()->size());
        break;
    case Kind::date:
        // Seconds since 1970 as a double, stored bit for bit like a real.
        putU64(out, std::bit_cast<std::uint64_t>(v.date()->timeIntervalSince1970));
        break;
    case Kind::array:
        putU32(out, static_cast<std::uint32_t>(v.array()->size()));
        for (auto& e : *v.array())
            putValue(out, e);
        break;
    case Kind::dictionary:
        putU32(out, static_cast<std::uint32_t>(v.dictionary()->size()));
        for (auto& [k, e] : *v.dictionary()) {
            putBytes(out, k.data(), k.size());
            putValue(out, e);
        }
        break;
    }
}

// A forward-only cursor over a blob it borrows, so the bytes must outlive it. Every read checks
// remaining() first, so it never reads past the end, and it reports failures as text.
class Reader {
public:
    explicit Reader(const Data& bytes) : m_bytes(bytes) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }

    std::expected<std::uint8_t, std::string> u8()
    {
        if (remaining() < 1)
            return std::unexpected("truncated value");
        return m_bytes[m_pos++];
    }

    std::expected<std::uint32_t, std::string> u32()
    {
        if (remaining() < 4)
            return std::unexpected("truncated length");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{m_bytes[m_pos++]} << (8 * i);
        return v;
    }

    std::expected<std::uint64_t, std::string> u64()
    {
        if (remaining() < 8)
            return std::unexpected("truncated number");
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t{m_bytes[m_pos++]} << (8 * i);
        return v;
    }

    std::expected<Data, std::string> bytes()
    {
        auto n = u32();
        if (!n)
            return std::unexpected(n.error());
        // Checked before copying, so a claimed length of 0xFFFFFFFF in a ten-byte blob fails at
        // once and allocates nothing.
        if (*n > remaining())
            return std::unexpected("length past the end of the value");
        Data out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + *n));
        m_pos += *n;
        return out;
    }

    std::expected<std::string, std::string> text()
    {
        auto b = bytes();
        if (!b)
            return std::unexpected(b.error());
        return std::string(b->begin(), b->end());
    }

    // decodeTaggedValue starts depth at 0 and each container adds one, so values may nest 64
    // levels below the top value and a deeper one fails.
    std::expected<PropertyList, std::string> value(int depth)
    {
        if (depth > kMaxDepth)
            return std::unexpected("nesting too deep");
        auto tag = u8();
        if (!tag)
            return std::unexpected(tag.error());
        switch (*tag) {
        case static_cast<std::uint8_t>(Kind::boolean): {
            auto b = u8();
            if (!b)
                return std::unexpected(b.error());
            if (*b > 1)
                return std::unexpected("Boolean that is neither 0 nor 1");
            return PropertyList(*b == 1);
        }
        case static_cast<std::uint8_t>(Kind::integer): {
            auto v = u64();
            if (!v)
                return std::unexpected(v.error());
            // Reverses the encoder's cast through two's complement: eight 0xFF bytes read back as
            // -1.
            return PropertyList(static_cast<long long>(static_cast<std::int64_t>(*v)));
        }
        case static_cast<std::uint8_t>(Kind::real): {
            auto v = u64();
            if (!v)
                return std::unexpected(v.error());
            return PropertyList(std::bit_cast<double>(*v));
        }
        case static_cast<std::uint8_t>(Kind::text): {
            auto t = text();
            if (!t)
                return std::unexpected(t.error());
            return PropertyList(std::move(*t));
        }
        case static_cast<std::uint8_t>(Kind::data): {
            auto d = bytes();
            if (!d)
                return std::unexpected(d.error());
            return PropertyList(std::move(*d));
        }
        case static_cast<std::uint8_t>(Kind::date): {
            auto v = u64();
            if (!v)
                return std::unexpected(v.error());
            return PropertyList(Date{std::bit_cast<double>(*v)});
        }
        case static_cast<std::uint8_t>(Kind::array): {
            // The check below bounds the reserve() that follows by the blob's size rather than by
            // the count it claims.
            auto n = u32();
            if (!n)
                return std::unexpected(n.error());
            // Every element takes at least two bytes, so a larger count is a lie, not a big array.
            if (*n > remaining() / 2)
                return std::unexpected("element count past the end of the value");
            Array out;
            out.reserve(*n);
            for (std::uint32_t i = 0; i < *n; ++i) {
                auto e = value(depth + 1);
                if (!e)
                    return std::unexpected(e.error());
                out.push_back(std::move(*e));
            }
            return PropertyList(std::move(out));
        }
        case static_cast<std::uint8_t>(Kind::dictionary): {
            auto n = u32();
            if (!n)
                return std::unexpected(n.error());
            // The smallest entry is six bytes: a four-byte length for an empty key and a two-byte
            // Boolean. With 12 bytes left, at most 2 entries can fit.
            if (*n > remaining() / 6)
                return std::unexpected("entry count past the end of the value");
            Dictionary out;
            for (std::uint32_t i = 0; i < *n; ++i) {
                auto k = text();
                if (!k)
                    return std::unexpected(k.error());
                auto e = value(depth + 1);
                if (!e)
                    return std::unexpected(e.error());
                // emplace reports false when the key is already there; the first entry is kept and
                // the whole blob is refused.
                if (!out.emplace(std::move(*k), std::move(*e)).second)
                    return std::unexpected("duplicate dictionary key");
            }
            return PropertyList(std::move(out));
        }
        default:
            return std::unexpected("unknown kind tag " + std::to_string(*tag));
        }
    }

private:
    const Data& m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

// Returns the name at the kind's numeric position in kKindNames.
std::string_view preferencesKindName(PropertyList::Kind kind)
{
    return kKindNames[static_cast<std::size_t>(kind)];
}

Data encodeTaggedValue(const PropertyList& value)
{
    // The version byte comes first, followed by exactly one value.
    Data out{kTaggedVersion};
    putValue(out, value);
    return out;
}

std::expected<PropertyList, std::string> decodeTaggedValue(const Data& bytes)
{
    if (bytes.empty() || bytes[0] != kTaggedVersion)
        return std::unexpected("unknown encoding version");
    Reader reader(bytes);
    (void)reader.u8();
    auto value = reader.value(0);
    if (!value)
        return value;
    // A blob must hold exactly one value, so trailing bytes are an error even when the value
    // itself decoded fine.
    if (reader.remaining() != 0)
        return std::unexpected("bytes after the end of the value");
    return value;
}

PreferencesRow encodePreferencesRow(const PropertyList& value)
{
    // The kind column comes from the value's kind name. The cell starts as NULL, and each kind's
    // case below replaces it.
    PreferencesRow row{std::string(preferencesKindName(value.kind())), std::monostate{}};
    switch (value.kind()) {
    // A Boolean is stored as the integer 0 or 1; only the "boolean" kind text tells it apart from
    // an integer.
    case Kind::boolean: row.value = std::int64_t{*value.boolean() ? 1 : 0}; break;
    case Kind::integer: row.value = *value.integer(); break;
    case Kind::real: row.value = *value.real(); break;
    case Kind::text: row.value = *value.text(); break;
    case Kind::data: row.value = *value.data(); break;
    case Kind::date: row.value = value.date()->timeIntervalSince1970; break;
    case Kind::array:
    // Containers have no SQLite type of their own, so they are stored as a tagged blob, version
    // byte included.
    case Kind::dictionary: row.value = encodeTaggedValue(value); break;
    }
    return row;
}

std::expected<PropertyList, std::string> decodePreferencesRow(std::string_view kind, const PreferencesCell& value)
{
    // Builds the error for a cell whose SQLite type does not suit the row's kind.
    auto wrongCell = [&] { return std::unexpected("a " + std::string(kind) + " row holding a value of another type"); };
    // SQLite keeps a NaN real as NULL, so NULL is what a stored NaN reads back as.
    auto realOf = [&](const PreferencesCell& cell) -> std::optional<double> {
        if (auto d = std::get_if<double>(&cell))
            return *d;
        if (std::holds_alternative<std::monostate>(cell))
            return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    };
    // Only the integers 0 and 1 are accepted; the integer 2 or a real 1.0 is refused rather than
    // coerced.
    if (kind == "boolean") {
        auto i = std::get_if<std::int64_t>(&value);
        if (!i || (*i != 0 && *i != 1))
            return wrongCell();
        return PropertyList(*i == 1);
    }
    if (kind == "integer") {
        auto i = std::get_if<std::int64_t>(&value);
        if (!i)
            return wrongCell();
        return PropertyList(static_cast<long long>(*i));
    }
    // A real or a date accepts only a REAL cell or NULL (read as NaN); an INTEGER cell is refused.
    if (kind == "real") {
        auto d = realOf(value);
        if (!d)
            return wrongCell();
        return PropertyList(*d);
    }
    if (kind == "date") {
        auto d = realOf(value);
        if (!d)
            return wrongCell();
        return PropertyList(Date{*d});
    }
    if (kind == "text") {
        auto t = std::get_if<std::string>(&value);
        if (!t)
            return wrongCell();
        return PropertyList(*t);
    }
    if (kind == "data") {
        auto d = std::get_if<Data>(&value);
        if (!d)
            return wrongCell();
        return PropertyList(*d);
    }
    // Both container kinds share one blob decoder; the check below ties the result to the row's
    // kind.
    if (kind == "array" || kind == "dictionary") {
        auto d = std::get_if<Data>(&value);
        if (!d)
            return wrongCell();
        auto decoded = decodeTaggedValue(*d);
        if (!decoded)
            return std::unexpected("a malformed " + std::string(kind) + " (" + decoded.error() + ")");
        // An "array" row whose blob decodes to a dictionary, for instance, is refused rather than
        // returned under the wrong kind.
        if (preferencesKindName(decoded->kind()) != kind)
            return std::unexpected("a " + std::string(kind) + " row holding a " + std::string(preferencesKindName(decoded->kind())));
        return decoded;
    }
    // A kind text outside the eight names, such as one written by another program, is answered
    // with an error.
    return std::unexpected("unknown kind \"" + std::string(kind) + "\"");
}

} // namespace foundation::detail
