/*
 * Records an asset request's resources, each given by file URL or by bytes, and lets a change set
 * create several requests, which it owns.
 */
#include "platform/photos/PHAssetCreationRequest.h"

namespace photos {

void PHAssetCreationRequest::addResource(PHAssetResourceType type, const foundation::URL& fileURL,
    const PHAssetResourceCreationOptions& options)
{
    m_resources.push_back(Resource{type, fileURL, options});
}

void PHAssetCreationRequest::addResource(PHAssetResourceType type, std::vector<std::uint8_t> data,
    const PHAssetResourceCreationOptions& options)
{
    m_resources.push_back(Resource{type, std::move(data), options});
}

PHAssetCreationRequest& PHChanges::creationRequestForAsset()
{
    // unique_ptr keeps each request at a fixed address, so the returned reference stays valid when
    // more requests are added.
    m_requests.push_back(std::make_unique<PHAssetCreationRequest>());
    return *m_requests.back();
}

} // namespace photos
