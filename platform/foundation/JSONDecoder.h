#pragma once
// Decoding values from JSON payloads with the platform decoder's three strategies: how object keys
// are named (as written, or converted from snake_case), how binary data is written (base64 text or
// an array of bytes) and how dates are written (the platform's own seconds since 2001, seconds or
// milliseconds since 1970, or ISO 8601 text).
//
// A decodable type T supplies
//
//     static std::expected<T, NSError> decode(const nlohmann::json& value, const JSONDecoder& decoder);
//
// and reads its members through `decoder.value<V>(object, "key")` (V: bool, std::int64_t, double,
// std::string, Date, Data) or `decoder.member(object, "key")` for nested values, so every member
// obeys the strategies. Keys are converted once, before T sees the document, so T always names the
// converted (camelCase) keys.
//
// Payloads are outside input: every fault (bad JSON, a missing key, a value of the wrong type, a
// malformed date or base64 text) is an NSError in "NSCocoaErrorDomain" (3840 unreadable JSON, 4865
// a missing key or value, 4864 a value that does not fit), never a crash. A decoder is a plain value;
// const use from several threads is safe.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

class JSONDecoder {
public:
    enum class KeyDecodingStrategy { useDefaultKeys, convertFromSnakeCase };
    enum class DataDecodingStrategy { base64, deferredToData };
    enum class DateDecodingStrategy { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601 };

    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;
    DataDecodingStrategy dataDecodingStrategy = DataDecodingStrategy::base64;
    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::deferredToDate;

    template <typename T>
    std::expected<T, NSError> decode(const Data& data) const
    {
        auto document = parse(data);
        if (!document)
            return std::unexpected(document.error());
        return T::decode(*document, *this);
    }

    // The document with its object keys converted by the key strategy.
    std::expected<nlohmann::json, NSError> parse(const Data& data) const;

    // The member of an object; an error when `object` is not an object or has no such key (a null
    // member counts as missing, as the platform's non-optional members do).
    std::expected<std::reference_wrapper<const nlohmann::json>, NSError> member(const nlohmann::json& object,
        std::string_view key) const;

    // One value, read by its type and the strategies.
    std::expected<Date, NSError> date(const nlohmann::json& value) const;
    std::expected<Data, NSError> data(const nlohmann::json& value) const;

    template <typename V>
    std::expected<V, NSError> value(const nlohmann::json& object, std::string_view key) const
    {
        auto found = member(object, key);
        if (!found)
            return std::unexpected(found.error());
        return scalar<V>(found->get(), key);
    }

    // The snake_case → camelCase rule of the key strategy: "_"-separated words joined, the first
    // lower-cased and the others capitalised; leading and trailing underscores are kept.
    static std::string convertFromSnakeCase(std::string_view key);

    static NSError missing(std::string_view key);

private:
    static NSError typeMismatch(std::string_view key, std::string_view expected);
    template <typename V>
    std::expected<V, NSError> scalar(const nlohmann::json& json, std::string_view key) const
    {
        if constexpr (std::is_same_v<V, Date> || std::is_same_v<V, Data>) {
            std::expected<V, NSError> result;
            if constexpr (std::is_same_v<V, Date>)
                result = date(json);
            else
                result = data(json);
            if (!result) // named by the member, not by its kind
                return std::unexpected(NSError::withDescription(result.error().domain(), result.error().code(),
                    result.error().localizedDescription() + " (member \u201c" + std::string(key) + "\u201d)"));
            return result;
        } else if constexpr (std::is_same_v<V, bool>) {
            if (json.is_boolean())
                return json.get<bool>();
            return std::unexpected(typeMismatch(key, "a Boolean"));
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
            if (json.is_number_integer() && !(json.is_number_unsigned() && json.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
                return json.get<std::int64_t>();
            return std::unexpected(typeMismatch(key, "an integer"));
        } else if constexpr (std::is_same_v<V, double>) {
            if (json.is_number())
                return json.get<double>();
            return std::unexpected(typeMismatch(key, "a number"));
        } else {
            static_assert(std::is_same_v<V, std::string>, "decodable scalars: bool, int64_t, double, string, Date, Data");
            if (json.is_string())
                return json.get<std::string>();
            return std::unexpected(typeMismatch(key, "a text"));
        }
    }
};

} // namespace foundation
