/*
 * Moves a grid cell by one step: it splits the cell into a row and a column, shifts one of them,
 * and rebuilds the index as row * 3 + column. For example, mid (row 1, column 1) swiped up gives
 * row 0, which is index 1, top.
 */
#include "Bivista_Pro/engine/PipPosition.h"

namespace bivista {

std::optional<PipPosition> moved(PipPosition position, SwipeDirection direction)
{
    int row = pipRow(position);
    int column = pipColumn(position);
    switch (direction) {
    case SwipeDirection::right: ++column; break;
    case SwipeDirection::left: --column; break;
    case SwipeDirection::up: --row; break;
    case SwipeDirection::down: ++row; break;
    default: return std::nullopt;
    }
    if (row < 0 || row > 2 || column < 0 || column > 2)
        return std::nullopt;
    return static_cast<PipPosition>(row * 3 + column);
}

} // namespace bivista
