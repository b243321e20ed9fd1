#pragma once
// The photo library's own errors: the domain "PHPhotosErrorDomain" with the platform's codes, each
// with a readable description naming the file or the resource at fault.

#include <string>

#include "platform/foundation/NSError.h"

namespace photos {

inline constexpr const char* PHPhotosErrorDomain = "PHPhotosErrorDomain";

enum class PHPhotosErrorCode : long {
    invalid = -1,           // a file-system failure that fits no code below
    changeNotSupported = 3300,
    invalidResource = 3302,
    missingResource = 3303,
    notEnoughSpace = 3305,
    accessUserDenied = 3311,
};

inline foundation::NSError photosError(PHPhotosErrorCode code, std::string message)
{
    return foundation::NSError::withDescription(PHPhotosErrorDomain, static_cast<long>(code), std::move(message));
}

} // namespace photos
