#pragma once
// The capture platform's log ("Capture" category).

#include <string_view>

#include "platform/foundation/OSLog.h"

namespace avfoundation::detail {

inline void captureLog(foundation::OSLogType type, std::string_view message)
{
    foundation::writeLog(foundation::OSLog("com.vantrel.Bivista-Pro", "Capture"), type, message);
}

} // namespace avfoundation::detail
