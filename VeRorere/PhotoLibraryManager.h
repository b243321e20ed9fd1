#pragma once
// Puts finished movies and photos into the user's photo library: one new asset per movie file or
// per photo, each with the capture location, movie files moved (not copied) into the library.
// A movie comes held (TemporaryMovie.h), and the save keeps it open until the library has
// answered: one whose name has gone from the temporary folder (a cleaner emptied it while it was
// recorded) is copied into the library whole from the held file, or the save fails saying there
// is no room for the copy. Access is asked for on every save (add-only on systems from 14 on, full
// access before).
//
// Keeps no state but the creation date its saves give: callers make one for a save and drop it. The completion is called
// exactly once, on the photo library's queue, never on the caller's; a caller that needs another
// queue hops there itself. It does not log or retry; that is the callers' business.
//
// A change that the library reports as neither done nor failed counts as a failure, so that a
// movie is never reported saved when it may still sit in the temporary folder. When the change
// fails (no access, the library folder unusable, the disk full), nothing is added and a movie file
// stays where it was, for the next start to recover.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/corelocation/CLLocation.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "VeRorere/TemporaryMovie.h"

namespace verorere {

class PhotoLibraryManager {
public:
    // What a save added: each new asset's file in the library (its local identifier), in the order
    // of the files or photos given. The caller's own, also while other programs add to the same
    // folders.
    struct Saved {
        std::vector<std::filesystem::path> assets;
    };
    using Result = std::expected<Saved, foundation::NSError>;
    using Completion = std::function<void(Result)>;

    static constexpr const char* kAccessDeniedMessage =
        "Could not save to Photo Library. You must allow app to access Photos in Settings.";
    static constexpr const char* kNoAnswerMessage =
        "Could not save to Photo Library. The library neither saved the items nor gave a reason.";

    // Over the user's photo library.
    PhotoLibraryManager();
    // Over another library (tests).
    explicit PhotoLibraryManager(std::shared_ptr<photos::PHPhotoLibrary> library);
    virtual ~PhotoLibraryManager() = default;

    // When the assets of the saves from now on were made, which names their files (a movie
    // recovered from an earlier run is named after its making, not its saving); none, as at first:
    // the time of saving.
    void setCreationDate(std::optional<foundation::Date> date) { m_creationDate = date; }

    // Each movie file becomes its own asset holding one resource of `resourceType` (callers pass
    // video) with `location` (none: no location); the files are moved into the library and are
    // gone from their old place after a successful save.
    void saveVideos(std::vector<foundation::URL> urls, photos::PHAssetResourceType resourceType,
        std::optional<corelocation::CLLocation> location, Completion completion);
    // The same for movies this program holds (the recording path's and the recovery's): a movie
    // whose name is gone is copied in from the held file. The movies stay held until the completion
    // has run.
    using Movie = std::shared_ptr<const TemporaryMovie>;
    virtual void saveVideos(std::vector<Movie> movies, photos::PHAssetResourceType resourceType,
        std::optional<corelocation::CLLocation> location, Completion completion);
    // Each encoded photo (PNG) becomes its own asset holding one photo resource, with `location`.
    virtual void savePhotos(std::vector<std::vector<std::uint8_t>> photos,
        std::optional<corelocation::CLLocation> location, Completion completion);

    // The failure made when access is not granted: empty domain, code 0, kAccessDeniedMessage.
    static foundation::NSError accessDeniedError();

private:
    using Placeholders = std::vector<std::shared_ptr<photos::PHObjectPlaceholder>>;
    struct MovieFile {
        foundation::URL url;
        int descriptor = -1; // the held file's, or -1: by its name only
    };
    // `holds` keeps alive, until the completion has run, whatever holds the descriptors.
    void saveMovieFiles(std::vector<MovieFile> files, photos::PHAssetResourceType resourceType,
        std::optional<corelocation::CLLocation> location, std::shared_ptr<const void> holds, Completion completion);
    // `placeholders` is filled by `changes` with the placeholder of every asset it asks for.
    void save(photos::PHPhotoLibrary::ChangeBlock changes, std::shared_ptr<Placeholders> placeholders, Completion completion);

    std::shared_ptr<photos::PHPhotoLibrary> m_library;
    std::optional<foundation::Date> m_creationDate;
};

} // namespace verorere
