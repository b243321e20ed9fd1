/*
 * Defines the colour and web-address accessors declared in the header. Each one builds its value
 * in a function-local static on its first call, which the language initialises once even under
 * concurrent first calls. Every later call returns a reference to that same object, so callers may
 * keep the reference for the rest of the program.
 */
#include "Bivista_Pro/engine/Constants.h"

#include "Kykit2/services/ColorExtensions.h"
#include "Kykit2/services/URLExtensions.h"

namespace bivista {

const uikit::UIColor& appAccent()
{
    // The platform's system orange in the light appearance (255, 149, 0).
    static const uikit::UIColor color(1.0, 149.0 / 255.0, 0.0, 1.0);
    return color;
}

const uikit::UIColor& recordingRed()
{
    // Built through the library's hex helper at full opacity, rather than from components like the
    // accent colour.
    static const uikit::UIColor color = kykit::colorWithHex(0xE43826, 1.0f);
    return color;
}

const foundation::URL& privacyPolicyURL()
{
    static const foundation::URL url = kykit::makeURL("https://bivista.vantrel.com/privacy");
    return url;
}

const foundation::URL& termsOfUseURL()
{
    static const foundation::URL url = kykit::makeURL("https://bivista.vantrel.com/terms");
    return url;
}

const foundation::URL& guideURL()
{
    static const foundation::URL url = kykit::makeURL("https://bivista.vantrel.com/guide");
    return url;
}

const foundation::URL& easterEggImageURL()
{
    static const foundation::URL url = kykit::makeURL("https://www.vantrel.com/images/team-on-the-roof.jpg");
    return url;
}

} // namespace bivista
