/*
 * Turns the engine's two error cases into platform errors and alert texts. toNSError uses the
 * shared domain, the case number as code and errorText as description; the second overload
 * attaches a reason through withReason. errorText looks the key up in the main bundle, and the
 * multicam case also gets the fixed apology.
 */
#include "Bivista_Pro/engine/CameraError.h"

#include "Bivista_Pro/engine/AppError.h"

#include "Kykit2/services/Localization.h"
#include "platform/foundation/Bundle.h"

namespace bivista {

namespace {

constexpr const char* kApology =
    "🙏🏻🙏🏻 We apologize to you for downloading an app that couldn't work on your iPhone (even though it is "
    "listed in App Store)! We want Bivista to work for you, but there is a hardware limitation. 😞";

} // namespace

foundation::NSError toNSError(CameraError error)
{
    // Posted as "appHasError", the error reaches the user through its description: without one
    // the platform's generic "(Bivista_Pro.CameraError error 1.)" would be shown.
    return foundation::NSError::withDescription(kCameraErrorDomain, static_cast<long>(error), errorText(error));
}

// The reason is attached to the error that already carries the alert text.
foundation::NSError toNSError(CameraError error, const foundation::NSError& reason)
{
    return withReason(toNSError(error), reason);
}

std::string errorText(CameraError error)
{
    const auto& bundle = *foundation::Bundle::main();
    switch (error) {
    case CameraError::configurationFailed:
        return kykit::localizedString("camera-config-failed", std::nullopt, bundle);
    case CameraError::multiCamNotSupported:
        return kykit::localizedString("device-not-support-multicam", std::nullopt, bundle) + "\n\n" + kApology;
    }
    // Reached only by a value outside the two enumerators, for example one made with a cast; the
    // text is then empty.
    return {};
}

} // namespace bivista
