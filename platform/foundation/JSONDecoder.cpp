/*
 * Turns payload bytes into a JSON document and reads single date and data values by the decoder's
 * strategies. parse hands the bytes to parseJSON, then, under the snake_case strategy, rebuilds
 * the whole tree with converted object keys before any decodable type sees it. JSONReader calls
 * date and data for each value and turns their short fault text into an NSError.
 */
#include "platform/foundation/JSONDecoder.h"

#include <cctype>
#include <cmath>

#include "platform/foundation/ISO8601.h"
#include "platform/foundation/JSON.h"

namespace foundation {

namespace {

// The snake_case → camelCase rule of the key strategy: "_"-separated words joined, the first
// lower-cased and the others capitalised; leading and trailing underscores are kept.
std::string convertFromSnakeCase(std::string_view key)
{
    // A key that is empty or all underscores is returned as it is.
    auto first = key.find_first_not_of('_');
    if (first == std::string_view::npos)
        return std::string(key);
    auto last = key.find_last_not_of('_');
    auto body = key.substr(first, last - first + 1);
    // With no inner underscore the key is kept whole, case included: "APPNAME" stays "APPNAME".
    if (body.find('_') == std::string_view::npos)
        return std::string(key);

    std::string out(key.substr(0, first));
    bool firstWord = true;
    std::size_t start = 0;
    // Walks the words of the body and skips the empty words that doubled underscores leave, so
    // "a__b" gives "aB". Example: "__APP_NAME_" has body "APP_NAME" and becomes "__" + "app" +
    // "Name" + "_".
    while (start <= body.size()) {
        auto end = body.find('_', start);
        auto word = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!word.empty()) {
            for (std::size_t i = 0; i < word.size(); ++i) {
                auto c = static_cast<unsigned char>(word[i]);
                out += static_cast<char>(i == 0 && !firstWord ? std::toupper(c) : std::tolower(c));
            }
            firstWord = false;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    out += key.substr(last + 1);
    return out;
}

nlohmann::json convertedKeys(const nlohmann::json& json)
{
    // Only object keys change. When two keys convert to the same name, the one met later in
    // iteration replaces the earlier one.
    if (json.is_object()) {
        auto out = nlohmann::json::object();
        for (auto& [key, value] : json.items())
            out[convertFromSnakeCase(key)] = convertedKeys(value);
        return out;
    }
    if (json.is_array()) {
        auto out = nlohmann::json::array();
        for (auto& element : json)
            out.push_back(convertedKeys(element));
        return out;
    }
    return json;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Any character outside the standard alphabet, such as '-', '_', '=' or whitespace, is refused
    // here.
    return -1;
}

// Strict base64 with padding, as the platform's decoder accepts it.
std::optional<Data> base64Decode(std::string_view text)
{
    // Text whose length is not a multiple of four is refused. Empty text gives empty data.
    if (text.size() % 4 != 0)
        return std::nullopt;
    Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' counts only in the third or fourth place of the last quad, and nothing but '='
            // may follow it.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++padding;
            } else if (padding > 0 || (v[k] = base64Value(c)) < 0) {
                return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, which are written high byte first. One '=' drops the
        // last byte and two drop the last two, so "AAA=" gives two zero bytes.
        std::uint32_t n = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        out.push_back(std::uint8_t(n >> 16));
        if (padding < 2)
            out.push_back(std::uint8_t(n >> 8));
        if (padding < 1)
            out.push_back(std::uint8_t(n));
    }
    return out;
}

} // namespace

std::expected<nlohmann::json, NSError> JSONDecoder::parse(const Data& data) const
{
    auto json = parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!json)
        return std::unexpected(json.error());
    if (keyDecodingStrategy == KeyDecodingStrategy::convertFromSnakeCase)
        return convertedKeys(*json);
    return json;
}

std::expected<Date, std::string> JSONDecoder::date(const nlohmann::json& value) const
{
    switch (dateDecodingStrategy) {
    case DateDecodingStrategy::deferredToDate:
    case DateDecodingStrategy::secondsSince1970:
    case DateDecodingStrategy::millisecondsSince1970: {
        // The kind check comes first because a non-number cannot be read as a double. Integers are
        // read as doubles.
        if (!value.is_number() || !std::isfinite(value.get<double>()))
            return std::unexpected(std::string("must be a number"));
        double n = value.get<double>();
        // The platform's own count starts at its reference date, so kReferenceDate1970 is added to
        // count from 1970 instead.
        if (dateDecodingStrategy == DateDecodingStrategy::deferredToDate)
            return Date::fromTimeIntervalSince1970(n + Date::kReferenceDate1970);
        // Milliseconds are scaled down: 1500 gives 1.5 seconds.
        if (dateDecodingStrategy == DateDecodingStrategy::millisecondsSince1970)
            return Date::fromTimeIntervalSince1970(n / 1000);
        return Date::fromTimeIntervalSince1970(n);
    }
    case DateDecodingStrategy::iso8601:
        if (value.is_string())
            if (auto date = dateFromISO8601(value.get_ref<const std::string&>(), ISO8601Fractions::refused))
                return *date;
        return std::unexpected(std::string("must be an ISO 8601 date"));
    }
    // Reached only for a strategy value outside the enumeration.
    return std::unexpected(std::string("must be a date"));
}

std::expected<Data, std::string> JSONDecoder::data(const nlohmann::json& value) const
{
    if (dataDecodingStrategy == DataDecodingStrategy::base64) {
        if (value.is_string())
            if (auto bytes = base64Decode(value.get_ref<const std::string&>()))
                return *bytes;
        return std::unexpected(std::string("must be base64 text"));
    }
    if (!value.is_array())
        return std::unexpected(std::string("must be an array of bytes"));
    Data bytes;
    bytes.reserve(value.size());
    for (auto& element : value) {
        // Non-negative JSON integers are held as unsigned. So a negative integer, a real such as
        // 1.0, or any value above 255 refuses the whole array.
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255)
            return std::unexpected(std::string("must be an array of bytes"));
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    return bytes;
}

} // namespace foundation
