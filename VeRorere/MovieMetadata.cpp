#include "VeRorere/MovieMetadata.h"

#include <cstdio>

namespace verorere {

std::string iso6709Text(const corelocation::CLLocation& location)
{
    char text[96];
    std::snprintf(text, sizeof text, "%+09.5f%+010.5f%+.3f/", location.coordinate.latitude, location.coordinate.longitude,
        location.altitude);
    return text;
}

avfoundation::AVMetadataItem locationMetadataItem(const corelocation::CLLocation& location)
{
    return avfoundation::AVMetadataItem::make(avfoundation::AVMetadataKeySpaceQuickTimeMetadata,
        avfoundation::AVMetadataQuickTimeMetadataKeyLocationISO6709, iso6709Text(location));
}

avfoundation::AVMetadataItem softwareMetadataItem(const std::string& software)
{
    return avfoundation::AVMetadataItem::make(avfoundation::AVMetadataKeySpaceQuickTimeMetadata,
        avfoundation::AVMetadataQuickTimeMetadataKeySoftware, software);
}

} // namespace verorere
