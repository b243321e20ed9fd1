#pragma once
// How model types build their fetch requests. A FetchRequestable type is a stored entity; its
// plain request names the entity after the type itself (its unqualified type name) unless the type
// gives its own `static FetchRequest<T> fetchRequest()`. The builders below all start from that
// plain request. A KyModel is a FetchRequestable type that is also Identifiable and has an `id`.

#include <concepts>
#include <cstddef>
#include <optional>
#include <vector>

#include "Kykit2/services/DBContext.h"
#include "Kykit2/services/Identifiable.h"
#include "Kykit2/services/Predicate.h"

namespace kykit {

template <class T>
concept FetchRequestable = Entity<T>;

template <class T>
concept KyModel = FetchRequestable<T> && Identifiable<T> && requires(const T& model) { model.id; };

template <FetchRequestable T>
FetchRequest<T> fetchRequest()
{
    if constexpr (requires { { T::fetchRequest() } -> std::same_as<FetchRequest<T>>; })
        return T::fetchRequest();
    else
        return FetchRequest<T>(reuseIdentifier<T>());
}

template <FetchRequestable T>
FetchRequest<T> fetchRequest(std::optional<std::vector<NSSortDescriptor>> sortDescriptors, std::optional<std::size_t> fetchLimit = std::nullopt)
{
    auto request = fetchRequest<T>();
    request.predicate.reset();
    request.sortDescriptors = sortDescriptors.value_or(std::vector<NSSortDescriptor>{});
    if (fetchLimit)
        request.fetchLimit = *fetchLimit;
    request.fetchOffset = 0;
    return request;
}

template <FetchRequestable T>
FetchRequest<T> fetchRequest(std::optional<NSPredicate> predicate, std::optional<std::vector<NSSortDescriptor>> sortDescriptors,
    std::optional<std::size_t> fetchLimit, std::size_t fetchOffset)
{
    auto request = fetchRequest<T>();
    request.predicate = std::move(predicate);
    request.sortDescriptors = sortDescriptors.value_or(std::vector<NSSortDescriptor>{});
    if (fetchLimit)
        request.fetchLimit = *fetchLimit;
    request.fetchOffset = fetchOffset;
    return request;
}

template <FetchRequestable T>
FetchRequest<T> fetchRequest(std::optional<NSPredicate> predicate, NSSortDescriptor sortDescriptor,
    std::optional<std::size_t> fetchLimit, std::size_t fetchOffset)
{
    return fetchRequest<T>(std::move(predicate), std::vector<NSSortDescriptor>{std::move(sortDescriptor)}, fetchLimit, fetchOffset);
}

// Objects whose key path equals the value.
template <FetchRequestable T, class V, class U>
FetchRequest<T> fetchRequestWhere(const KeyPath<T, V>& path, const U& value)
{
    auto request = fetchRequest<T>();
    request.predicate = path == value;
    request.sortDescriptors.clear();
    request.fetchOffset = 0;
    return request;
}

template <FetchRequestable T, class V>
FetchRequest<T> fetchRequestSortedBy(const KeyPath<T, V>& path, bool ascending)
{
    auto request = fetchRequest<T>();
    request.predicate.reset();
    request.sortDescriptors = {NSSortDescriptor{path.key, ascending}};
    request.fetchLimit = 0;
    request.fetchOffset = 0;
    return request;
}

// The plain request, without property values: objects come back unfilled (for deleting).
template <FetchRequestable T>
FetchRequest<T> fetchRequestWithoutValues()
{
    auto request = fetchRequest<T>();
    request.includesPropertyValues = false;
    return request;
}

} // namespace kykit
