#pragma once
// The cell of the 3 by 3 grid where the picture-in-picture window sits, row by row from the top
// left. Raw values are the case names ("topLeft", ..., "bottomRight"), stored under "pipPosition".
// The two-finger swipe moves the window one cell; a move past the grid's edge gives none.

#include <optional>

#include "Bivista_Pro/engine/EngineTypes.h"

namespace bivista {

enum class PipPosition { topLeft, top, topRight, midLeft, mid, midRight, bottomLeft, bottom, bottomRight };

template <>
struct CaseNames<PipPosition> {
    static constexpr std::array<std::string_view, 9> names{
        "topLeft", "top", "topRight", "midLeft", "mid", "midRight", "bottomLeft", "bottom", "bottomRight"};
};

// Row (0 top ... 2 bottom) and column (0 left ... 2 right) of a cell.
constexpr int pipRow(PipPosition position) { return static_cast<int>(position) / 3; }
constexpr int pipColumn(PipPosition position) { return static_cast<int>(position) % 3; }

// The neighbouring cell in `direction`; none at the grid's edge (no wrapping) and for every value
// that is not a single direction.
std::optional<PipPosition> moved(PipPosition position, SwipeDirection direction);

} // namespace bivista
