/*
 * Builds metadata items with their joined identifier and renders values as text.
 */
#include "platform/avfoundation/AVMetadataItem.h"

namespace avfoundation {

AVMetadataItem AVMetadataItem::make(std::string keySpace, std::string key, foundation::PropertyList value)
{
    // For example, "mdta" and key "k" give "mdta/k".
    std::string identifier = keySpace + "/" + key;
    return AVMetadataItem{std::move(keySpace), std::move(key), std::move(identifier), std::move(value)};
}

std::string AVMetadataItem::stringValue() const
{
    return foundation::describe(value);
}

} // namespace avfoundation
