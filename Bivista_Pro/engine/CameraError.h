#pragma once
// The engine's user-facing errors: the device cannot run two cameras at once, or configuring the
// capture session failed. As platform errors they have the domain "Bivista_Pro.CameraError", the
// case's position as code (0, 1) and the alert message (errorText) as localised description.

#include <string>

#include "platform/foundation/NSError.h"

namespace bivista {

enum class CameraError { multiCamNotSupported, configurationFailed };

inline constexpr const char* kCameraErrorDomain = "Bivista_Pro.CameraError";

foundation::NSError toNSError(CameraError error);
// The same, with the reason behind it following the alert message (see withReason).
foundation::NSError toNSError(CameraError error, const foundation::NSError& reason);

// The alert message (main bundle, application table, English fallback then the key itself). For
// multiCamNotSupported the unlocalised apology always follows, after two line breaks.
std::string errorText(CameraError error);

} // namespace bivista
