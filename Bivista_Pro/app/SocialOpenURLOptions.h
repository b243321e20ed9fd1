#pragma once
// What the social network's app-events client is told about a URL opened with the program: the
// options under the platform's option keys, each only when the opener gave it. Pure.

#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/uikit/UIOpenURLContext.h"

namespace bivista {

inline constexpr std::string_view kOpenURLSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr std::string_view kOpenURLAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";

foundation::Dictionary socialOpenURLOptions(const uikit::UIOpenURLContext::Options& options);

} // namespace bivista
