#pragma once
// Lists of children: ForEach makes one view per element of a range, each keeping its state by its
// key (the element itself, or what the id function gives) while the elements move; a vector of
// views passes its views as they are. Stacks, sections and lists take any mix of single views,
// ForEach lists and vectors as their children. Plain values; main thread only.

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/swiftui/View.h"

namespace swiftui {

// Views with keys: each keeps its state by its key among its siblings.
class ForEach {
public:
    template <class Range, class Id, class Content>
    ForEach(const Range& data, Id id, Content content)
    {
        for (const auto& item : data)
            m_views.push_back(AnyView(content(item)).withKey(keyOf(id(item))));
    }
    // The elements themselves are the keys (numbers or strings).
    template <class Range, class Content>
    ForEach(const Range& data, Content content) : ForEach(data, [](const auto& item) { return item; }, std::move(content)) {}

    const std::vector<AnyView>& views() const { return m_views; }

private:
    template <class K>
    static std::string keyOf(const K& key)
    {
        if constexpr (std::is_arithmetic_v<K>)
            return std::to_string(key);
        else
            return std::string(key);
    }
    std::vector<AnyView> m_views;
};

namespace detail {

inline void append(std::vector<AnyView>& views, const ForEach& list)
{
    views.insert(views.end(), list.views().begin(), list.views().end());
}
inline void append(std::vector<AnyView>& views, const std::vector<AnyView>& list)
{
    views.insert(views.end(), list.begin(), list.end());
}
template <class V>
    requires std::convertible_to<V, AnyView>
void append(std::vector<AnyView>& views, const V& view)
{
    views.push_back(AnyView(view));
}

template <class... V>
std::vector<AnyView> viewList(const V&... views)
{
    std::vector<AnyView> list;
    (append(list, views), ...);
    return list;
}

template <class T>
concept ViewListItem = std::convertible_to<T, AnyView> || std::same_as<T, ForEach> || std::same_as<T, std::vector<AnyView>>;

} // namespace detail

} // namespace swiftui
