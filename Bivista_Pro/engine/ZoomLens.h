#pragma once
// The back camera's lens. Raw values "ultrawide", "wide", "telephoto", stored under
// "lastUsedZoomLens". Which capture device serves a lens is the camera manager's choice.

#include "Bivista_Pro/engine/EngineTypes.h"

namespace bivista {

enum class ZoomLens { ultrawide, wide, telephoto };

template <>
struct CaseNames<ZoomLens> {
    static constexpr std::array<std::string_view, 3> names{"ultrawide", "wide", "telephoto"};
};

} // namespace bivista
