#pragma once
// Decoding values from JSON payloads with the platform decoder's three strategies: how object keys
// are named (as written, or converted from snake_case), how binary data is written (base64 text or
// an array of bytes) and how dates are written (the platform's own seconds since 2001, seconds or
// milliseconds since 1970, or ISO 8601 text).
//
// A decodable type T supplies
//
//     static std::expected<T, NSError> decode(const JSONReader& reader);
//
// and reads its members through the reader (JSONReader.h: `reader["key"].value<V>()`), which
// reads dates and data by this decoder's strategies and names the member's path in every fault.
// Keys are converted once, before T sees the document, so T always names the converted
// (camelCase) keys.
//
// Payloads are outside input: every fault (bad JSON, a missing key, a value of the wrong type, a
// malformed date or base64 text) is an NSError in "NSCocoaErrorDomain" (3840 unreadable JSON, 4865
// a missing key or value, 4864 a value that does not fit), never a crash. A decoder is a plain value;
// const use from several threads is safe.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

class JSONDecoder {
public:
    // convertFromSnakeCase joins "_"-separated words, the first lower-cased and the others
    // capitalised ("APP_NAME" → "appName"); leading and trailing underscores are kept.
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
        return T::decode(JSONReader(*document, this));
    }

    // The document with its object keys converted by the key strategy.
    std::expected<nlohmann::json, NSError> parse(const Data& data) const;

    // One value read by the date or the data strategy; the fault ("must be an ISO 8601 date")
    // when it does not fit.
    std::expected<Date, std::string> date(const nlohmann::json& value) const;
    std::expected<Data, std::string> data(const nlohmann::json& value) const;
};

} // namespace foundation
