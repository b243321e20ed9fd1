/*
 * Converts list members to and from JSON array text, and checks and serves entity descriptions.
 * The constructor stops the program on a bad entity or column name. columnIndex finds a column by
 * its exact name. values and assign move an object's members to and from a row, in column order,
 * through each column's get and set.
 */
#include "Kykit2/services/DBEntity.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSError.h"

namespace kykit {

namespace detail {

namespace {

template <class E>
std::string toListText(const std::vector<E>& items)
{
    // A vector serialises as a JSON array, so {"a", "b"} becomes ["a","b"] and {1, 2} becomes
    // [1,2].
    return nlohmann::json(items).dump();
}

template <class E>
void fromListText(const SQLValue& value, std::vector<E>& items)
{
    // The list is cleared first, so a NULL, non-text or malformed value leaves it empty rather
    // than holding old items.
    items.clear();
    auto text = std::get_if<std::string>(&value);
    if (!text)
        return;
    // Parsing without exceptions turns malformed text into a discarded value, which fails the
    // array check below.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_array())
        return;
    // Elements of the wrong kind are skipped. For example, [1,"x",2.5,3] read into an integer list
    // gives {1, 3}.
    for (const auto& element : json) {
        if constexpr (std::is_same_v<E, std::string>) {
            if (element.is_string())
                items.push_back(element.get<std::string>());
        } else {
            if (element.is_number_integer())
                items.push_back(element.get<E>());
        }
    }
}

} // namespace

std::string listText(const std::vector<std::string>& items) { return toListText(items); }
std::string listText(const std::vector<std::int64_t>& items) { return toListText(items); }
void readList(const SQLValue& value, std::vector<std::string>& items) { fromListText(value, items); }
void readList(const SQLValue& value, std::vector<std::int64_t>& items) { fromListText(value, items); }

} // namespace detail

EntityDescription::EntityDescription(std::string name, std::vector<ColumnDescription> columns, const std::type_info& type,
    std::function<std::shared_ptr<void>()> factory)
    : m_name(std::move(name)), m_columns(std::move(columns)), m_type(&type), m_factory(std::move(factory))
{
    if (m_name.empty() || m_name.find('\0') != std::string::npos)
        foundation::fatalError("An entity needs a name");
    std::set<std::string> seen;
    for (const auto& column : m_columns) {
        // Names must be unique, and none may be Z_PK, because the store adds that column itself as
        // the table's primary key.
        if (column.name.empty() || column.name.find('\0') != std::string::npos || column.name == kPrimaryKey
            || !seen.insert(column.name).second)
            foundation::fatalError("Entity " + m_name + " declares an invalid or repeated column \"" + column.name + "\"");
    }
}

std::optional<std::size_t> EntityDescription::columnIndex(std::string_view name) const
{
    // This is a linear, case-sensitive search. Its position is the index the store uses for a
    // column's value in a row and in a change.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == name)
            return i;
    }
    return std::nullopt;
}

std::vector<SQLValue> EntityDescription::values(const void* object) const
{
    // Values come out in declaration order, so values[i] belongs to columns()[i].
    std::vector<SQLValue> values;
    values.reserve(m_columns.size());
    for (const auto& column : m_columns)
        values.push_back(column.get(object));
    return values;
}

void EntityDescription::assign(void* object, const std::vector<SQLValue>& values) const
{
    // Only the shorter of the two lengths is assigned. Members past the end of a short row keep
    // their current values, and extra values are ignored.
    for (std::size_t i = 0; i < m_columns.size() && i < values.size(); ++i)
        m_columns[i].set(object, values[i]);
}

} // namespace kykit
