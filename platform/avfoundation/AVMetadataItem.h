#pragma once
// One movie metadata entry: a key space, a key, an identifier ("<key space>/<key>") and a value
// (text or number). The movie writer writes QuickTime-metadata items ("mdta") as file-level
// metadata under their key; items of other key spaces are refused when writing starts. Plain
// values.

#include <string>

#include "platform/foundation/PropertyList.h"

namespace avfoundation {

inline constexpr const char* AVMetadataKeySpaceQuickTimeMetadata = "mdta";
inline constexpr const char* AVMetadataQuickTimeMetadataKeySoftware = "com.apple.quicktime.software";
inline constexpr const char* AVMetadataQuickTimeMetadataKeyLocationISO6709 = "com.apple.quicktime.location.ISO6709";
inline constexpr const char* AVMetadataIdentifierQuickTimeMetadataSoftware = "mdta/com.apple.quicktime.software";
inline constexpr const char* AVMetadataIdentifierQuickTimeMetadataLocationISO6709 = "mdta/com.apple.quicktime.location.ISO6709";
inline constexpr const char* AVMetadataQuickTimeMetadataKeyCreationDate = "com.apple.quicktime.creationdate";
inline constexpr const char* AVMetadataIdentifierQuickTimeMetadataCreationDate = "mdta/com.apple.quicktime.creationdate";

struct AVMetadataItem {
    std::string keySpace;
    std::string key;
    std::string identifier;
    foundation::PropertyList value;

    // An item whose identifier is "<keySpace>/<key>".
    static AVMetadataItem make(std::string keySpace, std::string key, foundation::PropertyList value);

    // The value as the text written into the movie (numbers in their shortest decimal form).
    std::string stringValue() const;

    bool operator==(const AVMetadataItem&) const = default;
};

using AVMutableMetadataItem = AVMetadataItem;

} // namespace avfoundation
