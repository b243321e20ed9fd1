#pragma once
// What a change block asks the photo library to create: one new asset per creation request, each
// with its resources (a movie file or the bytes of a photo) and its location. Requests are made
// inside PHPhotoLibrary::performChanges through the PHChanges handed to the block, and they take
// effect only when the whole block commits (see PHPhotoLibrary.h).
//
// Values here are plain data, built on the library's queue by the change block and read there by
// the commit; nothing in them is shared across threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/corelocation/CLLocation.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

namespace photos {

enum class PHAssetResourceType : int {
    photo = 1,
    video = 2,
    audio = 3,
    alternatePhoto = 4,
    fullSizePhoto = 5,
    fullSizeVideo = 6,
    adjustmentData = 7,
    adjustmentBasePhoto = 8,
    pairedVideo = 9,
};

struct PHAssetResourceCreationOptions {
    // Move the file into the library instead of copying it; the file is gone from its old place
    // once the change has committed, and untouched when it has not.
    bool shouldMoveFile = false;
    // The caller's descriptor of the file at the URL (open in any mode, and kept open by the caller
    // until the change has answered), or -1. Where the URL no longer names that very file when the
    // change commits (its name was removed, or given to another file), the library copies the file
    // it holds, read through the descriptor, and touches nothing at the URL: a file with no name
    // left cannot be moved or linked into the library, only copied.
    int openFile = -1;
};

// Stands for an asset that a change block creates. Its local identifier is the asset's file in
// the library, known once the change has committed (empty before, and after a failed change).
class PHObjectPlaceholder {
public:
    const std::string& localIdentifier() const { return m_localIdentifier; }

private:
    friend class PHPhotoLibrary;
    std::string m_localIdentifier;
};

class PHAssetCreationRequest {
public:
    struct Resource {
        PHAssetResourceType type;
        std::variant<foundation::URL, std::vector<std::uint8_t>> source; // a file, or the bytes
        PHAssetResourceCreationOptions options;
    };

    // The location the asset carries; none for an asset without one.
    void setLocation(std::optional<corelocation::CLLocation> location) { m_location = std::move(location); }
    const std::optional<corelocation::CLLocation>& location() const { return m_location; }
    // When the asset was made, which names its file; none: the time of the commit.
    void setCreationDate(std::optional<foundation::Date> date) { m_creationDate = date; }
    const std::optional<foundation::Date>& creationDate() const { return m_creationDate; }

    void addResource(PHAssetResourceType type, const foundation::URL& fileURL,
        const PHAssetResourceCreationOptions& options = {});
    void addResource(PHAssetResourceType type, std::vector<std::uint8_t> data,
        const PHAssetResourceCreationOptions& options = {});
    const std::vector<Resource>& resources() const { return m_resources; }

    const std::shared_ptr<PHObjectPlaceholder>& placeholderForCreatedAsset() const { return m_placeholder; }

private:
    std::optional<corelocation::CLLocation> m_location;
    std::optional<foundation::Date> m_creationDate;
    std::vector<Resource> m_resources;
    std::shared_ptr<PHObjectPlaceholder> m_placeholder = std::make_shared<PHObjectPlaceholder>();
};

// What a change block receives: the place to make its requests.
class PHChanges {
public:
    // A new asset creation request (PHAssetCreationRequest.forAsset()), valid for the block.
    PHAssetCreationRequest& creationRequestForAsset();
    const std::vector<std::unique_ptr<PHAssetCreationRequest>>& requests() const { return m_requests; }

private:
    std::vector<std::unique_ptr<PHAssetCreationRequest>> m_requests;
};

} // namespace photos
