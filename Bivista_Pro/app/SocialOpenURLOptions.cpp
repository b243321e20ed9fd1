/*
 * Copies each present open-URL option under its key for the social app-events client. Absent
 * options add no key, so none at all gives an empty dictionary.
 */
#include "Bivista_Pro/app/SocialOpenURLOptions.h"

#include <string>

namespace bivista {

foundation::Dictionary socialOpenURLOptions(const uikit::UIOpenURLContext::Options& options)
{
    foundation::Dictionary dictionary;
    if (options.sourceApplication)
        dictionary.emplace(std::string(kOpenURLSourceApplicationKey), *options.sourceApplication);
    if (options.annotation)
        dictionary.emplace(std::string(kOpenURLAnnotationKey), *options.annotation);
    return dictionary;
}

} // namespace bivista
