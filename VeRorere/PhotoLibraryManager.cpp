/*
 * Adds movies and photos to the photo library in one change per call. Each public save builds a
 * change block that makes one creation request per item and records its placeholder; save() then
 * asks for access, performs the change and turns the placeholders into local identifiers. Held
 * movies pass their descriptors so that the library reads through them, and the shared vector of
 * movies is captured by both the change block and the completion, keeping those descriptors open
 * until the library answers.
 */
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
    // An unparsable version counts as new: "13.7" gives readWrite, while "14.0" or an unreadable
    // string gives addOnly.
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
    std::vector<MovieFile> files;
    for (auto& url : urls)
        files.push_back({std::move(url), -1});
    saveMovieFiles(std::move(files), resourceType, std::move(location), nullptr, std::move(completion));
}

void PhotoLibraryManager::saveVideos(std::vector<Movie> movies, photos::PHAssetResourceType resourceType,
    std::optional<corelocation::CLLocation> location, Completion completion)
{
    std::vector<MovieFile> files;
    for (const auto& movie : movies)
        files.push_back({movie->url(), movie->descriptor()});
    saveMovieFiles(std::move(files), resourceType, std::move(location),
        std::make_shared<const std::vector<Movie>>(std::move(movies)), std::move(completion));
}

void PhotoLibraryManager::saveMovieFiles(std::vector<MovieFile> files, photos::PHAssetResourceType resourceType,
    std::optional<corelocation::CLLocation> location, std::shared_ptr<const void> holds, Completion completion)
{
    auto placeholders = std::make_shared<Placeholders>();
    // The change block holds the movies, and with them the descriptors the library may read, until
    // the change has answered; the completion holds them once more, for whoever it tells.
    save([files = std::move(files), holds, resourceType, location = std::move(location), date = m_creationDate, placeholders](
             photos::PHChanges& changes) {
        for (const auto& file : files) {
            photos::PHAssetResourceCreationOptions options;
            // The file is moved into the library; openFile gives the held descriptor, or −1 for a
            // file opened by its name.
            options.shouldMoveFile = true;
            options.openFile = file.descriptor;
            auto& request = changes.creationRequestForAsset();
            request.setLocation(location);
            request.setCreationDate(date);
            request.addResource(resourceType, file.url, options);
            // Placeholders are appended in file order, so Saved.assets matches the order of the
            // input.
            placeholders->push_back(request.placeholderForCreatedAsset());
        }
    }, placeholders, [holds, completion = std::move(completion)](Result result) {
        // Capturing `holds` keeps the movies open until this completion object is destroyed, after
        // it has run.
        if (completion)
            completion(std::move(result));
    });
}

void PhotoLibraryManager::savePhotos(std::vector<std::vector<std::uint8_t>> photos,
    std::optional<corelocation::CLLocation> location, Completion completion)
{
    auto placeholders = std::make_shared<Placeholders>();
    save([photos = std::move(photos), location = std::move(location), date = m_creationDate, placeholders](
             photos::PHChanges& changes) mutable {
        for (auto& photo : photos) {
            auto& request = changes.creationRequestForAsset();
            request.setLocation(location);
            request.setCreationDate(date);
            // The bytes are moved out of the captured vector into the request; the block is
            // mutable for this.
            request.addResource(photos::PHAssetResourceType::photo, std::move(photo));
            placeholders->push_back(request.placeholderForCreatedAsset());
        }
    }, placeholders, std::move(completion));
}

void PhotoLibraryManager::save(photos::PHPhotoLibrary::ChangeBlock changes, std::shared_ptr<Placeholders> placeholders,
    Completion completion)
{
    // A copy of the pointer keeps the library alive while the authorization answer is pending.
    auto library = m_library;
    library->requestAuthorization(accessLevel(),
        [library, changes = std::move(changes), placeholders = std::move(placeholders),
            completion = std::move(completion)](photos::PHAuthorizationStatus status) mutable {
            // Any status other than authorized fails with accessDeniedError, and the change block
            // is dropped without running.
            if (status != photos::PHAuthorizationStatus::authorized) {
                if (completion)
                    completion(std::unexpected(accessDeniedError()));
                return;
            }
            // The change block and its completion both run on the library's queue: the
            // placeholders are filled before they are read, by the commit that named them.
            library->performChanges(std::move(changes),
                [placeholders = std::move(placeholders), completion = std::move(completion)](bool success,
                    std::optional<foundation::NSError> error) {
                    if (!completion)
                        return;
                    // Success yields the identifiers, a failure with an error passes that error
                    // on, and a failure without one gets kNoAnswerMessage.
                    if (success) {
                        Saved saved;
                        for (const auto& placeholder : *placeholders)
                            saved.assets.emplace_back(placeholder->localIdentifier());
                        completion(std::move(saved));
                    } else if (error) {
                        completion(std::unexpected(std::move(*error)));
                    } else {
                        completion(std::unexpected(foundation::NSError::withDescription("", 0, kNoAnswerMessage)));
                    }
                });
        });
}

} // namespace verorere
