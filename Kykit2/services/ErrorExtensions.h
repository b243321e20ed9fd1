#pragma once
// Errors that carry only a message: the empty domain "", code 0 and the message as the localised
// description. The capture configuration reports its failures this way.

#include <string>

#include "platform/foundation/NSError.h"

namespace kykit {

foundation::NSError errorWithMessage(std::string message);

// The error's localised description.
std::string message(const foundation::NSError& error);

} // namespace kykit
