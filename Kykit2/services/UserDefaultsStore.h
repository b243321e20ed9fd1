#pragma once
// Preference stores: the description of one user-defaults entry (a key, a default and the user
// defaults it lives in) that owners embed by value and read and write as a property. A store
// keeps no copy of the value: every read asks the user defaults, so a write made anywhere (another
// store, a typed write, another program sharing a suite) is what the next read gives. A read never
// writes, not even the default. Copies of a store describe the same entry.
//
//   UserDefaultsStore<bool> m_enableTeleprompter{Key::enableTeleprompter, false};
//   bool enableTeleprompter() const { return m_enableTeleprompter.wrappedValue(); }
//   void setEnableTeleprompter(bool on) { m_enableTeleprompter.setWrappedValue(on); }
//
// Reading is a strict kind test, not a conversion: a Boolean store takes a stored Boolean or a
// number that is exactly 0 or 1, a text store a text, a data store data; an integer store a
// whole number in range, a real store a number it holds exactly, a date store a date. Anything
// else (absent, another kind) reads as the default; for an optional T an absent entry reads as
// none, and writing none removes the entry.
//
// UserDefaultsRawStore<T> keeps T's raw value (an enumeration's case name). An enumeration opts in
// with a table of its cases:
//
//   enum class LayoutMode { pipSquare, pipRect, ... };
//   inline constexpr std::pair<LayoutMode, std::string_view> kLayoutModeNames[] = {
//       {LayoutMode::pipSquare, "pipSquare"}, {LayoutMode::pipRect, "pipRect"}, ...};
//   template <> struct kykit::RawRepresentable<LayoutMode> : kykit::RawCaseNames<LayoutMode, kLayoutModeNames> {};
//
//   UserDefaultsRawStore<LayoutMode> m_layout{Key::layoutMode, LayoutMode::pipSquare};
//
// Any other RawRepresentable<T> specialisation works too: it names `RawValue` (std::string or an
// integer type) and gives `static RawValue rawValue(const T&)` and
// `static std::optional<T> init(const RawValue&)`, which accepts exactly the raw value of one case.
//
// Stores are used from any thread as the user defaults are; an in-place change (update) is a read
// followed by a write, not one atomic step.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/NSError.h"

namespace kykit {

// How a stored value is recognised as a T (strict, see above) and how a T is stored.
template <class T>
struct UserDefaultsValue;

template <>
struct UserDefaultsValue<bool> {
    static std::optional<bool> from(const foundation::PropertyList& value)
    {
        if (auto b = value.boolean())
            return b;
        if (auto n = value.number(); n && (*n == 0.0 || *n == 1.0))
            return *n == 1.0;
        return std::nullopt;
    }
    static foundation::PropertyList to(bool value) { return value; }
};

template <>
struct UserDefaultsValue<std::string> {
    static std::optional<std::string> from(const foundation::PropertyList& value)
    {
        const auto* text = value.text();
        return text ? std::optional(*text) : std::nullopt;
    }
    static foundation::PropertyList to(const std::string& value) { return value; }
};

template <>
struct UserDefaultsValue<foundation::Data> {
    static std::optional<foundation::Data> from(const foundation::PropertyList& value)
    {
        const auto* data = value.data();
        return data ? std::optional(*data) : std::nullopt;
    }
    static foundation::PropertyList to(const foundation::Data& value) { return value; }
};

template <>
struct UserDefaultsValue<foundation::Date> {
    static std::optional<foundation::Date> from(const foundation::PropertyList& value) { return value.date(); }
    static foundation::PropertyList to(const foundation::Date& value) { return value; }
};

template <>
struct UserDefaultsValue<double> {
    static std::optional<double> from(const foundation::PropertyList& value)
    {
        if (auto r = value.real())
            return r;
        // An integer that a double holds exactly (all up to 2^53, and some beyond).
        if (auto i = value.integer()) {
            double d = static_cast<double>(*i);
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == *i)
                return d;
        }
        return std::nullopt;
    }
    static foundation::PropertyList to(double value) { return value; }
};

template <std::integral I>
    requires(!std::same_as<I, bool>)
struct UserDefaultsValue<I> {
    static std::optional<I> from(const foundation::PropertyList& value)
    {
        if (auto i = value.integer(); i && std::in_range<I>(*i))
            return static_cast<I>(*i);
        // A real holding a whole number in range is that number; 2.5 is not an integer.
        if (auto r = value.real(); r && std::trunc(*r) == *r && *r >= -9223372036854775808.0 && *r < 9223372036854775808.0) {
            auto whole = static_cast<std::int64_t>(*r);
            if (std::in_range<I>(whole))
                return static_cast<I>(whole);
        }
        return std::nullopt;
    }
    static foundation::PropertyList to(I value) { return static_cast<long long>(value); }
};

template <class T>
concept StorableInUserDefaults = requires(const foundation::PropertyList& stored, const T& value) {
    { UserDefaultsValue<T>::from(stored) } -> std::same_as<std::optional<T>>;
    { UserDefaultsValue<T>::to(value) } -> std::convertible_to<foundation::PropertyList>;
};

namespace detail {
template <class T>
struct OptionalOf {
    static constexpr bool value = false;
};
template <class T>
struct OptionalOf<std::optional<T>> {
    static constexpr bool value = true;
    using Wrapped = T;
};
} // namespace detail

template <class T>
concept StoreValue = StorableInUserDefaults<T> || (detail::OptionalOf<T>::value && StorableInUserDefaults<typename detail::OptionalOf<T>::Wrapped>);

// The fields of a store, in their order: key, default, user defaults.
template <class T>
class UserDefaultsStoreFields {
public:
    template <PersistentKeyRepresentable K>
    UserDefaultsStoreFields(const K& key, T defaultValue, std::shared_ptr<foundation::UserDefaults> userDefaults)
        : m_key(key), m_default(std::move(defaultValue)), m_userDefaults(std::move(userDefaults))
    {
        if (!m_userDefaults)
            foundation::fatalError("A preference store needs user defaults");
    }

    const AnyPersistentKey& key() const { return m_key; }
    void setKey(AnyPersistentKey key) { m_key = std::move(key); }
    const T& defaultValue() const { return m_default; }
    void setDefaultValue(T value) { m_default = std::move(value); }
    const std::shared_ptr<foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }
    void setUserDefaults(std::shared_ptr<foundation::UserDefaults> userDefaults)
    {
        if (!userDefaults)
            foundation::fatalError("A preference store needs user defaults");
        m_userDefaults = std::move(userDefaults);
    }

protected:
    std::optional<foundation::PropertyList> storedObject() const { return m_userDefaults->object(m_key.persistentKey()); }
    void store(std::optional<foundation::PropertyList> value) const { m_userDefaults->set(m_key.persistentKey(), std::move(value)); }

private:
    AnyPersistentKey m_key;
    T m_default;
    std::shared_ptr<foundation::UserDefaults> m_userDefaults;
};

template <StoreValue T>
class UserDefaultsStore : public UserDefaultsStoreFields<T> {
public:
    // Fills the three fields; reads and writes nothing.
    template <PersistentKeyRepresentable K>
    UserDefaultsStore(const K& key, T defaultValue,
                      std::shared_ptr<foundation::UserDefaults> userDefaults = foundation::UserDefaults::standard())
        : UserDefaultsStoreFields<T>(key, std::move(defaultValue), std::move(userDefaults))
    {
    }

    T wrappedValue() const
    {
        auto stored = this->storedObject();
        if constexpr (detail::OptionalOf<T>::value) {
            if (!stored)
                return std::nullopt;
            if (auto value = UserDefaultsValue<typename detail::OptionalOf<T>::Wrapped>::from(*stored))
                return value;
        } else if (stored) {
            if (auto value = UserDefaultsValue<T>::from(*stored))
                return std::move(*value);
        }
        return this->defaultValue();
    }

    void setWrappedValue(const T& newValue) const
    {
        if constexpr (detail::OptionalOf<T>::value) {
            using Wrapped = typename detail::OptionalOf<T>::Wrapped;
            this->store(newValue ? std::optional(UserDefaultsValue<Wrapped>::to(*newValue)) : std::nullopt);
        } else {
            this->store(UserDefaultsValue<T>::to(newValue));
        }
    }

    // An in-place change: reads the value, lets `change` alter it, writes it back.
    template <class F>
    void update(F&& change) const
    {
        T value = wrappedValue();
        std::forward<F>(change)(value);
        setWrappedValue(value);
    }
};

template <PersistentKeyRepresentable K>
UserDefaultsStore(const K&, const char*) -> UserDefaultsStore<std::string>;
template <PersistentKeyRepresentable K>
UserDefaultsStore(const K&, const char*, std::shared_ptr<foundation::UserDefaults>) -> UserDefaultsStore<std::string>;

// The raw value of T: specialise for each type kept in a raw store (see the top of this file).
template <class T>
struct RawRepresentable;

template <class T>
concept RawRepresentableValue = requires(const T& value, const typename RawRepresentable<T>::RawValue& raw) {
    { RawRepresentable<T>::rawValue(value) } -> std::convertible_to<typename RawRepresentable<T>::RawValue>;
    { RawRepresentable<T>::init(raw) } -> std::same_as<std::optional<T>>;
} && StorableInUserDefaults<typename RawRepresentable<T>::RawValue>;

// A RawRepresentable of an enumeration whose raw values are its case names, from a table of
// (case, name) pairs. A name matches exactly (case-sensitive); a case missing from the table is a
// programming error.
template <class T, const auto& Cases>
struct RawCaseNames {
    using RawValue = std::string;
    static std::string rawValue(const T& value)
    {
        for (const auto& [c, name] : Cases)
            if (c == value)
                return std::string(name);
        foundation::fatalError("A case has no raw value in its table");
    }
    static std::optional<T> init(const std::string& raw)
    {
        for (const auto& [c, name] : Cases)
            if (name == raw)
                return c;
        return std::nullopt;
    }
};

template <RawRepresentableValue T>
class UserDefaultsRawStore : public UserDefaultsStoreFields<T> {
public:
    using Raw = RawRepresentable<T>;
    using RawValue = typename Raw::RawValue;

    // Fills the three fields; reads and writes nothing.
    template <PersistentKeyRepresentable K>
    UserDefaultsRawStore(const K& key, T defaultValue,
                         std::shared_ptr<foundation::UserDefaults> userDefaults = foundation::UserDefaults::standard())
        : UserDefaultsStoreFields<T>(key, std::move(defaultValue), std::move(userDefaults))
    {
    }

    // The case whose raw value is stored; the default when the entry is absent, of another kind
    // than the raw value, or names no case.
    T wrappedValue() const
    {
        if (auto stored = this->storedObject())
            if (auto raw = UserDefaultsValue<RawValue>::from(*stored))
                if (auto value = Raw::init(*raw))
                    return std::move(*value);
        return this->defaultValue();
    }

    void setWrappedValue(const T& newValue) const { this->store(UserDefaultsValue<RawValue>::to(Raw::rawValue(newValue))); }

    template <class F>
    void update(F&& change) const
    {
        T value = wrappedValue();
        std::forward<F>(change)(value);
        setWrappedValue(value);
    }
};

} // namespace kykit
