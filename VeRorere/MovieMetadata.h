#pragma once
// The file-level metadata items of the movies: the software that made them, when and where they
// were made, all in the QuickTime metadata ("mdta") key space. Plain values.

#include <string>

#include "platform/avfoundation/AVMetadataItem.h"
#include "platform/corelocation/CLLocation.h"
#include "platform/foundation/Date.h"

namespace verorere {

// ISO 6709 text "%+09.5f%+010.5f%+.3f/" of latitude, longitude (degrees) and altitude (metres),
// e.g. "+48.85837+002.29448+35.000/".
std::string iso6709Text(const corelocation::CLLocation& location);

avfoundation::AVMetadataItem locationMetadataItem(const corelocation::CLLocation& location);
avfoundation::AVMetadataItem softwareMetadataItem(const std::string& software);
// ISO 8601 in local time with the offset from UTC, as a phone's camera writes it:
// "2026-12-12T14:03:22+0100".
avfoundation::AVMetadataItem creationDateMetadataItem(foundation::Date date);

} // namespace verorere
