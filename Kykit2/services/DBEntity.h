#pragma once
// Stored entities: a C++ type declares its table (the entity name) and its columns, each a stored
// member of the type. A column's kind follows the member's type: integers and Booleans, reals,
// texts, dates (seconds since 1970, as a real), data, and lists of texts or integers (kept as a
// JSON array, so that membership can look inside); an optional member may hold no value (NULL).
// Every table also has the hidden primary key "Z_PK", which names an object in the store.
//
//   struct Book {
//       std::string title;
//       std::optional<std::int64_t> year;
//       static const kykit::EntityDescription& entity()
//       {
//           static const auto description = kykit::EntityDescription::make<Book>("Book",
//               {kykit::column("title", &Book::title), kykit::column("year", &Book::year)});
//           return description;
//       }
//   };
//
// Descriptions are immutable once made and may be shared by every thread.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "Kykit2/services/Predicate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SQLiteValue.h"

namespace kykit {

// A value as SQLite holds it (the platform's SQLite layer binds and reads these).
using SQLValue = foundation::SQLiteValue;

enum class ColumnKind { integer, boolean, real, text, date, data, list };

struct ColumnDescription {
    std::string name;
    ColumnKind kind = ColumnKind::text;
    bool optional = false;
    std::function<SQLValue(const void* object)> get;
    std::function<void(void* object, const SQLValue& value)> set;
};

namespace detail {
// A list member as its JSON text, and back (an unreadable text reads as the empty list).
std::string listText(const std::vector<std::string>& items);
std::string listText(const std::vector<std::int64_t>& items);
void readList(const SQLValue& value, std::vector<std::string>& items);
void readList(const SQLValue& value, std::vector<std::int64_t>& items);

template <class V>
struct ColumnTraits;

template <class V>
    requires(std::is_integral_v<V> && !std::is_same_v<V, bool>)
struct ColumnTraits<V> {
    static constexpr ColumnKind kind = ColumnKind::integer;
    static SQLValue store(const V& v) { return static_cast<std::int64_t>(v); }
    static void load(const SQLValue& s, V& v)
    {
        if (auto i = std::get_if<std::int64_t>(&s))
            v = static_cast<V>(*i);
        else if (auto d = std::get_if<double>(&s))
            v = static_cast<V>(*d);
        else
            v = V{};
    }
};
template <>
struct ColumnTraits<bool> {
    static constexpr ColumnKind kind = ColumnKind::boolean;
    static SQLValue store(const bool& v) { return std::int64_t{v ? 1 : 0}; }
    static void load(const SQLValue& s, bool& v)
    {
        auto i = std::get_if<std::int64_t>(&s);
        v = i && *i != 0;
    }
};
template <class V>
    requires std::is_floating_point_v<V>
struct ColumnTraits<V> {
    static constexpr ColumnKind kind = ColumnKind::real;
    static SQLValue store(const V& v) { return static_cast<double>(v); }
    static void load(const SQLValue& s, V& v)
    {
        if (auto d = std::get_if<double>(&s))
            v = static_cast<V>(*d);
        else if (auto i = std::get_if<std::int64_t>(&s))
            v = static_cast<V>(*i);
        else
            v = V{};
    }
};
template <>
struct ColumnTraits<std::string> {
    static constexpr ColumnKind kind = ColumnKind::text;
    static SQLValue store(const std::string& v) { return v; }
    static void load(const SQLValue& s, std::string& v)
    {
        auto t = std::get_if<std::string>(&s);
        v = t ? *t : std::string();
    }
};
template <>
struct ColumnTraits<foundation::Date> {
    static constexpr ColumnKind kind = ColumnKind::date;
    static SQLValue store(const foundation::Date& v) { return v.timeIntervalSince1970; }
    static void load(const SQLValue& s, foundation::Date& v)
    {
        foundation::Date date;
        ColumnTraits<double>::load(s, date.timeIntervalSince1970);
        v = date;
    }
};
template <>
struct ColumnTraits<foundation::Data> {
    static constexpr ColumnKind kind = ColumnKind::data;
    static SQLValue store(const foundation::Data& v) { return v; }
    static void load(const SQLValue& s, foundation::Data& v)
    {
        auto d = std::get_if<foundation::Data>(&s);
        v = d ? *d : foundation::Data();
    }
};
template <class E>
    requires(std::is_same_v<E, std::string> || std::is_same_v<E, std::int64_t>)
struct ColumnTraits<std::vector<E>> {
    static constexpr ColumnKind kind = ColumnKind::list;
    static SQLValue store(const std::vector<E>& v) { return listText(v); }
    static void load(const SQLValue& s, std::vector<E>& v) { readList(s, v); }
};
} // namespace detail

template <class T, class V>
ColumnDescription column(std::string name, V T::*member)
{
    ColumnDescription column;
    column.name = std::move(name);
    if constexpr (requires { typename V::value_type; requires std::is_same_v<V, std::optional<typename V::value_type>>; }) {
        using Wrapped = typename V::value_type;
        column.kind = detail::ColumnTraits<Wrapped>::kind;
        column.optional = true;
        column.get = [member](const void* object) -> SQLValue {
            const auto& value = static_cast<const T*>(object)->*member;
            return value ? detail::ColumnTraits<Wrapped>::store(*value) : SQLValue{};
        };
        column.set = [member](void* object, const SQLValue& value) {
            auto& target = static_cast<T*>(object)->*member;
            if (std::holds_alternative<std::monostate>(value)) {
                target.reset();
                return;
            }
            Wrapped loaded{};
            detail::ColumnTraits<Wrapped>::load(value, loaded);
            target = std::move(loaded);
        };
    } else {
        column.kind = detail::ColumnTraits<V>::kind;
        column.get = [member](const void* object) -> SQLValue { return detail::ColumnTraits<V>::store(static_cast<const T*>(object)->*member); };
        column.set = [member](void* object, const SQLValue& value) { detail::ColumnTraits<V>::load(value, static_cast<T*>(object)->*member); };
    }
    return column;
}

template <class T, class V>
ColumnDescription column(const KeyPath<T, V>& path)
{
    return column(path.key, path.member);
}

class EntityDescription {
public:
    // The hidden primary key of every table.
    static constexpr std::string_view kPrimaryKey = "Z_PK";

    // An entity of T (default-constructible). A column name that is empty, repeated or the hidden
    // key is a programming error and stops the program.
    template <class T>
    static EntityDescription make(std::string name, std::vector<ColumnDescription> columns)
    {
        return EntityDescription(std::move(name), std::move(columns), typeid(T), [] { return std::shared_ptr<void>(std::make_shared<T>()); });
    }

    const std::string& name() const { return m_name; }
    const std::vector<ColumnDescription>& columns() const { return m_columns; }
    // The index of the column named exactly `name`; none for any other text.
    std::optional<std::size_t> columnIndex(std::string_view name) const;
    const std::type_info& type() const { return *m_type; }

    std::shared_ptr<void> makeObject() const { return m_factory(); }
    std::vector<SQLValue> values(const void* object) const;
    void assign(void* object, const std::vector<SQLValue>& values) const;

private:
    EntityDescription(std::string name, std::vector<ColumnDescription> columns, const std::type_info& type,
        std::function<std::shared_ptr<void>()> factory);

    std::string m_name;
    std::vector<ColumnDescription> m_columns;
    const std::type_info* m_type;
    std::function<std::shared_ptr<void>()> m_factory;
};

// A type that declares its entity.
template <class T>
concept Entity = std::default_initializable<T> && requires {
    { T::entity() } -> std::same_as<const EntityDescription&>;
};

} // namespace kykit
