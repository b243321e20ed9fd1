#pragma once
// The capture platform's log ("Capture" category).

#include <string_view>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace avfoundation::detail {

inline void captureLog(foundation::OSLogType type, std::string_view message)
{
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Capture"), type, message);
}

} // namespace avfoundation::detail
