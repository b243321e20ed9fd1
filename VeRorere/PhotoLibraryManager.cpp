#include "VeRorere/PhotoLibraryManager.h"

#include <utility>

#include "Kykit2/services/VersionNumber.h"
#include "platform/uikit/UIDevice.h"

namespace verorere {

namespace {

photos::PHAccessLevel accessLevel()
{
    auto version = kykit::VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    bool addOnlyExists = !version || *version >= kykit::VersionNumber{14, 0, 0};
    return addOnlyExists ? photos::PHAccessLevel::addOnly : photos::PHAccessLevel::readWrite;
}

} // namespace

PhotoLibraryManager::PhotoLibraryManager()
    : PhotoLibraryManager(photos::PHPhotoLibrary::shared())
{
}

PhotoLibraryManager::PhotoLibraryManager(std::shared_ptr<photos::PHPhotoLibrary> library)
    : m_library(std::move(library))
{
}

foundation::NSError PhotoLibraryManager::accessDeniedError()
{
    return foundation::NSError::withDescription("", 0, kAccessDeniedMessage);
}

void PhotoLibraryManager::saveVideos(std::vector<foundation::URL> urls, photos::PHAssetResourceType resourceType,
    std::optional<corelocation::CLLocation> location, Completion completion)
{
    save([urls = std::move(urls), resourceType, location = std::move(location)](photos::PHChanges& changes) {
        // One set of options for every asset of the call.
        photos::PHAssetResourceCreationOptions options;
        options.shouldMoveFile = true;
        for (const auto& url : urls) {
            auto& request = changes.creationRequestForAsset();
            request.setLocation(location);
            request.addResource(resourceType, url, options);
        }
    }, std::move(completion));
}

void PhotoLibraryManager::savePhotos(std::vector<std::vector<std::uint8_t>> photos,
    std::optional<corelocation::CLLocation> location, Completion completion)
{
    save([photos = std::move(photos), location = std::move(location)](photos::PHChanges& changes) mutable {
        for (auto& photo : photos) {
            auto& request = changes.creationRequestForAsset();
            request.setLocation(location);
            request.addResource(photos::PHAssetResourceType::photo, std::move(photo));
        }
    }, std::move(completion));
}

void PhotoLibraryManager::save(photos::PHPhotoLibrary::ChangeBlock changes, Completion completion)
{
    auto library = m_library;
    library->requestAuthorization(accessLevel(),
        [library, changes = std::move(changes), completion = std::move(completion)](photos::PHAuthorizationStatus status) mutable {
            if (status != photos::PHAuthorizationStatus::authorized) {
                if (completion)
                    completion(std::unexpected(accessDeniedError()));
                return;
            }
            library->performChanges(std::move(changes),
                [completion = std::move(completion)](bool success, std::optional<foundation::NSError> error) {
                    if (!completion)
                        return;
                    if (success)
                        completion({});
                    else if (error)
                        completion(std::unexpected(std::move(*error)));
                    else
                        completion(std::unexpected(foundation::NSError::withDescription("", 0, kNoAnswerMessage)));
                });
        });
}

} // namespace verorere
