/*
 * Builds and reads errors that carry only a message: empty domain, code 0 and the text as the
 * localised description.
 */
#include "Kykit2/services/ErrorExtensions.h"

namespace kykit {

foundation::NSError errorWithMessage(std::string message)
{
    return foundation::NSError::withDescription("", 0, std::move(message));
}

std::string message(const foundation::NSError& error)
{
    return error.localizedDescription();
}

} // namespace kykit
