#pragma once
// Video or photo mode of the camera screen. Raw values "video" and "photo", stored under
// "captureMode".

#include <string>

#include "Bivista_Pro/engine/EngineTypes.h"

namespace bivista {

enum class CaptureMode { video, photo };

template <>
struct CaseNames<CaptureMode> {
    static constexpr std::array<std::string_view, 2> names{"video", "photo"};
};

// The capture-mode button's text: the main bundle's text of "mode-video" or "mode-photo" (English
// fallback, then the key itself), in upper case.
std::string title(CaptureMode mode);

} // namespace bivista
