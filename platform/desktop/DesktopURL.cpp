/*
 * Maps photos-redirect and app-settings URLs to file URLs of local folders and returns every other
 * URL unchanged; the photo folder is found by scanning the library's photo and video folders for
 * the newest visible file.
 */
#include "platform/desktop/DesktopURL.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Paths.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace desktop {

namespace {

namespace fs = std::filesystem;

bool sameScheme(const foundation::URL& url, std::string_view scheme)
{
    auto own = url.scheme();
    // The four-iterator std::equal also requires equal lengths, so a prefix such as photos does
    // not match photos-redirect.
    return std::equal(own.begin(), own.end(), scheme.begin(), scheme.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The newest visible regular file of the folders; files being written carry hidden names.
std::optional<fs::path> newestFile(std::initializer_list<fs::path> folders)
{
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    for (const auto& folder : folders) {
        std::error_code ec;
        // A missing or unreadable folder, or a failure partway through, ends only the scan of that
        // folder.
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entryError;
            if (it->path().filename().string().starts_with(".") || !it->is_regular_file(entryError))
                continue;
            auto time = it->last_write_time(entryError);
            // An entry whose time cannot be read is skipped; on equal times the file seen first
            // stays.
            if (!entryError && (!newest || time > newestTime)) {
                newest = it->path();
                newestTime = time;
            }
        }
    }
    return newest;
}

fs::path photoLibraryFolder()
{
    const auto folders = photos::PHPhotoLibrary::userFolders();
    // The newest file's folder is used even when it lies in the videos folder.
    if (auto newest = newestFile({folders.photos, folders.videos}))
        return newest->parent_path();
    std::error_code ec;
    if (fs::is_directory(folders.photos, ec))
        return folders.photos;
    return foundation::Paths::picturesDir();
}

} // namespace

foundation::URL desktopURL(const foundation::URL& url)
{
    if (sameScheme(url, "photos-redirect"))
        return foundation::URL::fileURL(photoLibraryFolder());
    if (sameScheme(url, "app-settings")) {
        auto folder = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier);
        foundation::Paths::ensureDirectory(folder);
        return foundation::URL::fileURL(folder);
    }
    return url;
}

} // namespace desktop
