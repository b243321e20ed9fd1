#pragma once
// The one typed reader of JSON documents that come from outside (downloaded payloads, the app
// list, device profiles): a cursor on one value of a parsed document that knows its path from
// the document's root ("cameras[1].formats[0].width"), so that every fault it reports names the
// member at fault.
//
// Reads never throw and never stop the caller: a read that finds a missing value or a value of
// another kind records the fault and gives a neutral value (false, 0, an empty text), and the
// reader, with every reader made from it, keeps the first fault recorded. A decoding function
// reads all it needs as if the document were right, then asks `result` for the value or the first
// fault. Faults are NSErrors in "NSCocoaErrorDomain" whose description is "<path>: <fault>" ("the
// document" for the root): 4865 for a required value that is missing or null, 4864 for the rest
// (a value of the wrong kind, or a fault the caller names with `fail`).
//
// Dates and data are read by the strategies of the JSONDecoder the reader was made with. A
// reader refers to its document and shares its fault with the readers made from it: it is a
// short-lived value, used on one thread, that must not outlive the document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

class JSONDecoder;

class JSONReader {
public:
    // A reader of the whole document, with the default strategies when `decoder` is null.
    explicit JSONReader(const nlohmann::json& document, const JSONDecoder* decoder = nullptr);

    const nlohmann::json& json() const { return *m_value; }
    // The way from the document's root; empty for the document itself.
    const std::string& path() const { return m_path; }

    // The member (a null value when this is no object or has no such member) and the element
    // (a null value past the end or when this is no array), their paths extended.
    JSONReader operator[](std::string_view key) const;
    JSONReader operator[](std::size_t index) const;
    // Whether this is an object with that member, null or not.
    bool contains(std::string_view key) const;
    // Whether this is absent or null.
    bool isNull() const { return m_value->is_null(); }

    // Checks of the value's kind; false (and the fault recorded) when it is of another kind.
    bool object() const;
    bool array() const;
    // The elements of an array (none, and the fault recorded, for another kind).
    std::vector<JSONReader> elements() const;
    // The member names of an object, in the document's order (none for another kind).
    std::vector<std::string> keys() const;

    // A required value of type V (bool, std::int64_t, double, std::string, Date, Data): its
    // value, or V{} with the fault recorded when it is missing, null or of another kind.
    // std::int64_t takes integers only; double any finite number.
    template <typename V>
    V value() const
    {
        return read<V>(Presence::required).value_or(V {});
    }
    // An optional one: none, with no fault, when it is missing or null.
    template <typename V>
    std::optional<V> optionalValue() const
    {
        return read<V>(Presence::optional);
    }

    // Records `fault` at this reader's path ("must lie between 1 and 8"), unless a fault came
    // first; a fault found by the caller, not by the reader.
    void fail(std::string_view fault) const;
    // The first fault of this document, if any.
    const std::optional<NSError>& error() const { return m_state->error; }
    bool failed() const { return m_state->error.has_value(); }

    // `value` when nothing failed, else the first fault.
    template <typename T>
    std::expected<T, NSError> result(T value) const
    {
        if (m_state->error)
            return std::unexpected(*m_state->error);
        return value;
    }

    // The NSError codes of the two kinds of fault.
    static constexpr long kValueNotFound = 4865;
    static constexpr long kValueCorrupt = 4864;

private:
    enum class Presence { required, optional };
    struct State {
        const JSONDecoder* decoder = nullptr;
        std::optional<NSError> error;
    };

    JSONReader(const nlohmann::json& value, std::string path, std::shared_ptr<State> state);

    template <typename V>
    std::optional<V> read(Presence presence) const
    {
        if (m_value->is_null()) {
            if (presence == Presence::required)
                record(kValueNotFound, "is missing");
            return std::nullopt;
        }
        if constexpr (std::is_same_v<V, bool>) {
            if (m_value->is_boolean())
                return m_value->get<bool>();
            record(kValueCorrupt, "must be true or false");
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
            if (m_value->is_number_integer()
                && !(m_value->is_number_unsigned() && m_value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
                return m_value->get<std::int64_t>();
            record(kValueCorrupt, "must be an integer");
        } else if constexpr (std::is_same_v<V, double>) {
            if (m_value->is_number() && finite())
                return m_value->get<double>();
            record(kValueCorrupt, "must be a number");
        } else if constexpr (std::is_same_v<V, std::string>) {
            if (m_value->is_string())
                return m_value->get<std::string>();
            record(kValueCorrupt, "must be a text");
        } else if constexpr (std::is_same_v<V, Date>) {
            return readDate();
        } else {
            static_assert(std::is_same_v<V, Data>, "readable values: bool, int64_t, double, string, Date, Data");
            return readData();
        }
        return std::nullopt;
    }
    bool finite() const;
    std::optional<Date> readDate() const;
    std::optional<Data> readData() const;
    void record(long code, std::string_view fault) const;

    static const nlohmann::json& none();

    const nlohmann::json* m_value;
    std::string m_path;
    std::shared_ptr<State> m_state;
};

} // namespace foundation
