#pragma once
// Which camera is first: `ab` puts the back camera's picture first (the main picture of a
// picture-in-picture layout, the first band of a side-by-side one) and the front camera's second;
// `ba` exchanges them. Raw values "ab" and "ba", stored under "switchLayout".

#include "Bivista_Pro/engine/EngineTypes.h"

namespace bivista {

enum class LayoutSwitch { ab, ba };

template <>
struct CaseNames<LayoutSwitch> {
    static constexpr std::array<std::string_view, 2> names{"ab", "ba"};
};

// The other order (what the swap control sets).
constexpr LayoutSwitch toggled(LayoutSwitch value)
{
    return value == LayoutSwitch::ab ? LayoutSwitch::ba : LayoutSwitch::ab;
}

} // namespace bivista
