#pragma once
// The house vocabulary for preferences: key names (`UserDefaultsName`, and anything else that
// names a persisted value through `persistentKey()`), the maker's shared suite, and typed reads
// and writes on a foundation::UserDefaults that answer none when nothing is stored.
//
// The typed reads convert an entry of another kind than asked by fixed rules:
// - text: a number reads as its decimal text; every other kind (a Boolean too) as none;
// - numbers: a number reads as its value in the asked width (reals truncate toward zero and
//   saturate for integers), a Boolean as 1 or 0, a text as the number it spells (optional sign,
//   digits, fraction, exponent; surrounding white space allowed), else 0; every other kind as 0;
// - Boolean: a number is true unless it is 0; the texts "YES" and "1" are true, every other text
//   false; every other kind false;
// - URL: see foundation::UserDefaults::url.
// Reads never write. Everything here may be called from any thread, as the user defaults may.
//
// C++ spells the reads the platform calls float, double and bool as floatValue, doubleValue and
// boolValue (keywords); the others keep their names.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserDefaults.h"

namespace kykit {

// Anything that names a persisted value: persistentKey() is the exact user-defaults key.
template <class K>
concept PersistentKeyRepresentable = requires(const K& key) {
    { key.persistentKey() } -> std::convertible_to<std::string>;
};

// The key type of preferences: the key is the text itself, unchanged (the empty text too).
struct UserDefaultsName {
    std::string rawValue;

    UserDefaultsName() = default;
    explicit UserDefaultsName(std::string raw) : rawValue(std::move(raw)) {}

    const std::string& persistentKey() const { return rawValue; }

    bool operator==(const UserDefaultsName&) const = default;
    auto operator<=>(const UserDefaultsName&) const = default;

    // "consentLastRequestedOn": predefined by the library; nothing in this system uses it.
    static const UserDefaultsName& consentLastRequestedOn();
};

// Any persistent key, kept as the key it names: what a store holds when it may be given a key of
// any kind. A key's persistentKey() depends on its value alone, so keeping the text is the same.
class AnyPersistentKey {
public:
    template <PersistentKeyRepresentable K>
        requires(!std::same_as<std::remove_cvref_t<K>, AnyPersistentKey>)
    AnyPersistentKey(const K& key) : m_key(key.persistentKey()) {}

    const std::string& persistentKey() const { return m_key; }
    bool operator==(const AnyPersistentKey&) const = default;

private:
    std::string m_key;
};

// The suite of preferences shared by all of the maker's programs ("group.com.vantrel.apps").
// Created on first use, exactly once, also when first used from several threads; stops the
// program when the platform cannot create it.
std::shared_ptr<foundation::UserDefaults> sharedUserDefaults();

namespace detail {
// The conversion rules above, on one present entry.
std::optional<std::string> textReading(const foundation::PropertyList& value);
std::int64_t integerReading(const foundation::PropertyList& value);
double numberReading(const foundation::PropertyList& value);
bool booleanReading(const foundation::PropertyList& value);
std::optional<std::vector<std::string>> textArray(const foundation::PropertyList& value);
// current + amount, current being the number reading of the entry (0 when absent).
void addToNumber(foundation::UserDefaults& defaults, const std::string& key, double amount);
} // namespace detail

// --- Reads: none when the entry is absent. ---

template <PersistentKeyRepresentable K>
std::optional<foundation::PropertyList> object(const foundation::UserDefaults& defaults, const K& key)
{
    return defaults.object(std::string(key.persistentKey()));
}

template <PersistentKeyRepresentable K>
std::optional<std::string> string(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? detail::textReading(*value) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<std::int64_t> integer(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? std::optional(detail::integerReading(*value)) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<double> doubleValue(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? std::optional(detail::numberReading(*value)) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<float> floatValue(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = doubleValue(defaults, key);
    return value ? std::optional(static_cast<float>(*value)) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<bool> boolValue(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? std::optional(detail::booleanReading(*value)) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<foundation::URL> url(const foundation::UserDefaults& defaults, const K& key)
{
    return defaults.url(std::string(key.persistentKey()));
}

template <PersistentKeyRepresentable K>
std::optional<foundation::Data> data(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value && value->isData() ? std::optional(*value->data()) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<foundation::Array> array(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value && value->isArray() ? std::optional(*value->array()) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<foundation::Dictionary> dictionary(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value && value->isDictionary() ? std::optional(*value->dictionary()) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<std::vector<std::string>> stringArray(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? detail::textArray(*value) : std::nullopt;
}

template <PersistentKeyRepresentable K>
std::optional<foundation::Date> date(const foundation::UserDefaults& defaults, const K& key)
{
    auto value = object(defaults, key);
    return value ? value->date() : std::nullopt;
}

// --- Reads with a default for when the read above answers none. ---

template <PersistentKeyRepresentable K>
std::string string(const foundation::UserDefaults& defaults, const K& key, std::string defaultValue)
{
    return string(defaults, key).value_or(std::move(defaultValue));
}

template <PersistentKeyRepresentable K>
std::int64_t integer(const foundation::UserDefaults& defaults, const K& key, std::int64_t defaultValue)
{
    return integer(defaults, key).value_or(defaultValue);
}

template <PersistentKeyRepresentable K>
float floatValue(const foundation::UserDefaults& defaults, const K& key, float defaultValue)
{
    return floatValue(defaults, key).value_or(defaultValue);
}

template <PersistentKeyRepresentable K>
double doubleValue(const foundation::UserDefaults& defaults, const K& key, double defaultValue)
{
    return doubleValue(defaults, key).value_or(defaultValue);
}

template <PersistentKeyRepresentable K>
bool boolValue(const foundation::UserDefaults& defaults, const K& key, bool defaultValue)
{
    return boolValue(defaults, key).value_or(defaultValue);
}

// --- Writes. A value of any property-list kind (Booleans, numbers, texts, data, dates, arrays,
// dictionaries) is stored as it is; none removes the entry. ---

template <PersistentKeyRepresentable K>
void set(foundation::UserDefaults& defaults, const K& key, std::optional<foundation::PropertyList> value)
{
    defaults.set(std::string(key.persistentKey()), std::move(value));
}

template <PersistentKeyRepresentable K>
void set(foundation::UserDefaults& defaults, const K& key, std::nullopt_t)
{
    defaults.removeObject(std::string(key.persistentKey()));
}

// The URL writer: stored archived, so that url() reads it back; none removes the entry.
template <PersistentKeyRepresentable K>
void set(foundation::UserDefaults& defaults, const K& key, const std::optional<foundation::URL>& value)
{
    defaults.setURL(std::string(key.persistentKey()), value);
}

template <PersistentKeyRepresentable K>
void removeObject(foundation::UserDefaults& defaults, const K& key)
{
    defaults.removeObject(std::string(key.persistentKey()));
}

// Stores the number reading of the entry (0 when absent) plus `amount`, as a real. A read
// followed by a write: not one atomic step against other writers.
template <PersistentKeyRepresentable K>
void increment(foundation::UserDefaults& defaults, const K& key, double amount)
{
    detail::addToNumber(defaults, std::string(key.persistentKey()), amount);
}

template <PersistentKeyRepresentable K>
void decrement(foundation::UserDefaults& defaults, const K& key, double amount)
{
    detail::addToNumber(defaults, std::string(key.persistentKey()), -amount);
}

} // namespace kykit

template <>
struct std::hash<kykit::UserDefaultsName> {
    std::size_t operator()(const kykit::UserDefaultsName& name) const noexcept
    {
        return std::hash<std::string>{}(name.rawValue);
    }
};
