#pragma once
// A row (or item) in a section of a table or collection view. A plain value.

#include <compare>

namespace uikit {

struct IndexPath {
    int section = 0;
    int row = 0;

    int item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace uikit
