/*
 * Converts between nlohmann JSON values and property lists, and reads and parses JSON text under
 * limits. parseJSON refuses NUL bytes and nesting deeper than kMaximumJSONDepth before the parser
 * walks the text, and it reports every failure as Cocoa error 3840. readSettingsFile opens without
 * blocking, accepts only regular files no larger than the given maximum and reads to the end;
 * readJSONFile chains it with parseJSON. Both conversions recurse through arrays and objects.
 */
#include "platform/foundation/JSON.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace foundation {

namespace {

std::string base64Encode(const Data& data)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes take 8 characters, with the
    // last group padded by two '='.
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (i + 1 < data.size())
            n |= std::uint32_t{data[i + 1]} << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

} // namespace

std::optional<PropertyList> propertyListFromJSON(const nlohmann::json& json)
{
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
    case Type::discarded:
        // A null has no property list, so as an element of an array or object it is dropped:
        // [1,null,2] becomes [1,2].
        return std::nullopt;
    case Type::boolean:
        return PropertyList(json.get<bool>());
    case Type::number_integer:
        return PropertyList(static_cast<long long>(json.get<std::int64_t>()));
    case Type::number_unsigned: {
        auto v = json.get<std::uint64_t>();
        // Values above the int64 maximum become doubles and may lose their low digits.
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return PropertyList(static_cast<long long>(v));
        return PropertyList(static_cast<double>(v));
    }
    case Type::number_float:
        return PropertyList(json.get<double>());
    case Type::string:
        return PropertyList(json.get<std::string>());
    case Type::binary: {
        auto& bytes = json.get_binary();
        return PropertyList(Data(bytes.begin(), bytes.end()));
    }
    case Type::array: {
        Array array;
        for (auto& element : json)
            if (auto v = propertyListFromJSON(element))
                array.push_back(std::move(*v));
        return PropertyList(std::move(array));
    }
    case Type::object: {
        Dictionary dictionary;
        for (auto& [key, element] : json.items())
            if (auto v = propertyListFromJSON(element))
                dictionary.emplace(key, std::move(*v));
        return PropertyList(std::move(dictionary));
    }
    }
    return std::nullopt;
}

nlohmann::json jsonFromPropertyList(const PropertyList& value)
{
    switch (value.kind()) {
    case PropertyList::Kind::boolean:
        return *value.boolean();
    case PropertyList::Kind::integer:
        return *value.integer();
    case PropertyList::Kind::real:
        return *value.real();
    case PropertyList::Kind::text:
        return *value.text();
    case PropertyList::Kind::data:
        // Data goes out as base64 text and a date as seconds since 1970, so reading them back
        // gives text and a real, not data and a date.
        return base64Encode(*value.data());
    case PropertyList::Kind::date:
        return value.date()->timeIntervalSince1970;
    case PropertyList::Kind::array: {
        auto out = nlohmann::json::array();
        for (auto& e : *value.array())
            out.push_back(jsonFromPropertyList(e));
        return out;
    }
    case PropertyList::Kind::dictionary: {
        auto out = nlohmann::json::object();
        for (auto& [k, v] : *value.dictionary())
            out[k] = jsonFromPropertyList(v);
        return out;
    }
    }
    // Reached only by a kind outside the switch, which gives JSON null.
    return nullptr;
}

namespace {

// The deepest nesting of arrays and objects outside strings. Everything that walks a document
// (conversions, descriptions) recurses, so a hostile payload of a million "[" must be refused
// before it is walked.
std::size_t nestingDepth(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::expected<nlohmann::json, NSError> parseJSON(std::string_view text)
{
    // The parser takes a NUL for the end of its input and would accept what comes before it.
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(NSError::withDescription("NSCocoaErrorDomain", 3840,
            "The data couldn\u2019t be read because it isn\u2019t valid JSON: it holds a NUL byte."));
    if (nestingDepth(text) > kMaximumJSONDepth)
        return std::unexpected(NSError::withDescription("NSCocoaErrorDomain", 3840,
            "The data couldn\u2019t be read because it isn\u2019t valid JSON: nested more than "
                + std::to_string(kMaximumJSONDepth) + " levels deep."));
    // The parser throws nlohmann exceptions; they come back as the same 3840 error carrying the
    // parser's message.
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(NSError::withDescription(
            "NSCocoaErrorDomain", 3840, std::string("The data couldn\u2019t be read because it isn\u2019t valid JSON: ") + e.what()));
    }
}

std::expected<std::string, NSError> readSettingsFile(const std::filesystem::path& path, std::uintmax_t maximumSize)
{
    const std::string name = "\u201c" + path.filename().string() + "\u201d";
    auto failure = [&](long code, const std::string& why) {
        return std::unexpected(NSError::withDescription("NSCocoaErrorDomain", code, "The file " + name + " couldn\u2019t be opened" + why));
    };
    // Non-blocking, so that opening a pipe with no writer does not wait; a regular file ignores it.
    int fd;
    // Retried while a signal interrupts the open.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENOENT and ENOTDIR give error 260, EACCES and EPERM give 257, and anything else gives
        // 256.
        if (errno == ENOENT || errno == ENOTDIR)
            return failure(260, " because there is no such file.");
        if (errno == EACCES || errno == EPERM)
            return failure(257, " because you don\u2019t have permission to view it.");
        return failure(256, ".");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failure(256, ".");
    // A directory, pipe or device that opened without failing is refused here.
    if (!S_ISREG(info.st_mode))
        return failure(256, " because it is not a regular file.");
    const auto tooLarge = [&] {
        return failure(263, " because it is larger than " + std::to_string(maximumSize) + " bytes.");
    };
    // Only a size above the maximum is refused: with a maximum of 100, a 100-byte file is read.
    if (static_cast<std::uintmax_t>(info.st_size) > maximumSize)
        return tooLarge();
    std::string contents;
    // Reserves the size seen by fstat; the loop still reads until read returns 0.
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(256, ".");
        if (n == 0)
            return contents;
        // The file may have grown since it was looked at.
        if (contents.size() + static_cast<std::size_t>(n) > maximumSize)
            return tooLarge();
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<nlohmann::json, NSError> readJSONFile(const std::filesystem::path& path)
{
    // readSettingsFile's default maximum applies, and its error is passed on unchanged.
    auto contents = readSettingsFile(path);
    if (!contents)
        return std::unexpected(contents.error());
    return parseJSON(*contents);
}

} // namespace foundation
