/*
 * Keeps the swipe table and the button asset names as lookups by layout value, and loads the
 * button images from the main bundle.
 */
#include "Bivista_Pro/engine/LayoutMode.h"

#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIImage.h"

namespace bivista {

namespace {

struct Neighbours {
    std::optional<LayoutMode> right, left, up, down;
};

constexpr Neighbours neighbours(LayoutMode mode)
{
    using enum LayoutMode;
    switch (mode) {
    // Fields are in the order right, left, up, down: from pipSquare a swipe up gives pipCircle and
    // down gives pipRect, while left has no neighbour.
    case pipSquare: return {sbs1_1, std::nullopt, pipCircle, pipRect};
    case pipRect: return {sbs2_1, std::nullopt, pipSquare, pipNone};
    case pipCircle: return {sbs1_2, std::nullopt, std::nullopt, pipSquare};
    case pipNone: return {std::nullopt, std::nullopt, pipRect, std::nullopt};
    case sbs1_1: return {std::nullopt, pipSquare, sbs1_2, sbs2_1};
    case sbs2_1: return {std::nullopt, pipRect, sbs1_1, std::nullopt};
    case sbs1_2: return {std::nullopt, pipCircle, std::nullopt, sbs1_1};
    }
    // A value outside the seven cases has no neighbour in any direction.
    return {};
}

// Indexed by the enumeration's underlying value, so these names must stay in the declaration order
// of LayoutMode.
constexpr std::array<std::string_view, 7> kButtonImageNames{
    "layout-pip-square", "layout-pip-rect", "layout-pip-circle", "layout-pip-none",
    "layout-sbs-1-1", "layout-sbs-2-1", "layout-sbs-1-2"};

} // namespace

std::optional<LayoutMode> nextLayout(LayoutMode mode, SwipeDirection direction)
{
    const Neighbours n = neighbours(mode);
    switch (direction) {
    case SwipeDirection::right: return n.right;
    case SwipeDirection::left: return n.left;
    case SwipeDirection::up: return n.up;
    case SwipeDirection::down: return n.down;
    }
    return std::nullopt;
}

std::string_view buttonImageName(LayoutMode mode)
{
    return kButtonImageNames[static_cast<std::size_t>(mode)];
}

std::shared_ptr<const uikit::UIImage> buttonImage(LayoutMode mode, double scale)
{
    const std::string_view name = buttonImageName(mode);
    auto image = uikit::UIImage::named(name, *foundation::Bundle::main(), scale);
    if (!image)
        foundation::fatalError("Missing layout button image \"" + std::string(name) + "\"");
    return image;
}

} // namespace bivista
