#pragma once
// How the two camera pictures are composed: four picture-in-picture layouts (the window as a
// rounded square, a rounded rectangle, a circle, or no window at all) and three side-by-side
// splits. The raw value is the case name ("pipSquare", ..., "sbs1_2"), stored under "layoutMode".
//
// The one-finger swipe table places the layouts in two columns: picture-in-picture, top to bottom
// pipCircle, pipSquare, pipRect, pipNone; side by side, top to bottom sbs1_2, sbs1_1, sbs2_1; rows
// pair pipCircle with sbs1_2, pipSquare with sbs1_1, pipRect with sbs2_1. Right goes from the
// first column to the second, left back; up and down stay in a column and do not wrap.

#include <memory>
#include <optional>
#include <string_view>

#include "Bivista_Pro/engine/EngineTypes.h"

namespace uikit {
class UIImage;
}

namespace bivista {

enum class LayoutMode { pipSquare, pipRect, pipCircle, pipNone, sbs1_1, sbs2_1, sbs1_2 };

template <>
struct CaseNames<LayoutMode> {
    static constexpr std::array<std::string_view, 7> names{
        "pipSquare", "pipRect", "pipCircle", "pipNone", "sbs1_1", "sbs2_1", "sbs1_2"};
};

// True for the three side-by-side splits; the composer picks its composition by it every frame.
constexpr bool isSideBySide(LayoutMode mode)
{
    return mode == LayoutMode::sbs1_1 || mode == LayoutMode::sbs2_1 || mode == LayoutMode::sbs1_2;
}

// True for the four picture-in-picture layouts, pipNone included (the position grid may be opened
// for it, although no window is drawn).
constexpr bool isPip(LayoutMode mode)
{
    return !isSideBySide(mode);
}

// The layout a one-finger swipe in `direction` leads to; none where the table has no neighbour
// and for every value that is not a single direction.
std::optional<LayoutMode> nextLayout(LayoutMode mode, SwipeDirection direction);

// The asset name of the layout's button image: "layout-pip-square", ..., "layout-sbs-1-2".
std::string_view buttonImageName(LayoutMode mode);

// The layout's button image from the application's assets (main bundle), in the variant for
// `scale` (0: the largest there is). The images ship with the program, so a missing one stops it.
std::shared_ptr<const uikit::UIImage> buttonImage(LayoutMode mode, double scale = 0);

} // namespace bivista
