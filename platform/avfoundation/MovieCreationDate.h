#pragma once
// When a movie file says it was made: its "com.apple.quicktime.creationdate" metadata item, the
// date a phone's camera (and this program's recorder) writes, in ISO 8601 with its offset from
// UTC; else the creation time of the movie's header, which other writers fill. None for a file
// that is no movie, cannot be read, or carries neither (movies of older builds). Any thread;
// reads the file's header only.

#include <filesystem>
#include <optional>

#include "platform/foundation/Date.h"

namespace avfoundation {

std::optional<foundation::Date> movieCreationDate(const std::filesystem::path& movie);

} // namespace avfoundation
