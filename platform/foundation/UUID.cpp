/*
 * Makes random upper-case UUID text with libuuid, and checks text by its 36-character length
 * before parsing it.
 */
#include "platform/foundation/UUID.h"

#include <uuid/uuid.h>

namespace foundation {

namespace {

constexpr std::size_t kUUIDTextLength = 36;

} // namespace

std::string newUUIDString()
{
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[kUUIDTextLength + 1];
    uuid_unparse_upper(uuid, text);
    return text;
}

bool isUUIDString(std::string_view text)
{
    if (text.size() != kUUIDTextLength)
        return false;
    // uuid_parse needs a NUL-terminated string, which a string_view may lack.
    const std::string terminated(text);
    uuid_t uuid;
    return uuid_parse(terminated.c_str(), uuid) == 0;
}

} // namespace foundation
