#pragma once
// Pictures from the web for image views, with a memory and a disk cache: what the banner cell and
// any view that shows a remote picture use.
//
// Only https URLs are loaded (an http, file or other URL is refused before anything is read), on
// URLSession with a 10 MB cap and a 15 s timeout. A picture is decoded only when the size it
// declares is within the allocation limit (8192 pixels a side, 16 megapixels, so 64 MB of
// pixels at most): a small file that claims 20,000 × 20,000 pixels is refused without decoding.
// Pictures that decoded are kept in memory (up to a byte budget, least recently used leaving
// first) and their downloaded bytes on disk, under $XDG_CACHE_HOME/<bundle identifier>/images/
// (a file per URL, named by the SHA-256 of the URL, loaded again after a week), so a later
// request, also from a later run, is served without a request.
//
// setImage: the last request for a view wins: a picture that arrives for an earlier request is
// dropped. A failure leaves the view as it was and writes one log line (category "ImageDownloader").
//
// Lives on the main thread (every call, every completion); downloading, reading the disk and
// decoding run on the downloader's own serial queue, one load at a time. Destroying the downloader
// drops the completions still to come, after the load in flight ends (the shared one is never
// destroyed, so it never holds the program's exit).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UIImage.h"

namespace uikit {

class UIImageView;

inline constexpr const char* ImageDownloaderErrorDomain = "ImageDownloaderErrorDomain";

class ImageDownloader {
public:
    struct Configuration {
        foundation::URLSession::Configuration session = defaultSession();
        // Empty: no disk cache.
        std::filesystem::path diskCacheFolder = defaultDiskCacheFolder();
        // A file older than this is loaded again (and replaced).
        std::chrono::seconds diskCacheExpiry = std::chrono::days(7);
        std::size_t memoryCacheBytes = 64 * 1024 * 1024;
        int maximumSide = 8192;
        std::int64_t maximumPixels = std::int64_t{16} * 1024 * 1024;
        // Where the loading runs; none: a serial queue of the downloader's own.
        std::shared_ptr<foundation::DispatchQueue> queue;

        static foundation::URLSession::Configuration defaultSession();
    };

    using Completion = std::function<void(const std::expected<UIImagePtr, foundation::NSError>&)>;

    // The downloader of the program, with the default configuration; made on first use.
    static ImageDownloader& shared();

    ImageDownloader();
    explicit ImageDownloader(Configuration configuration);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    // The picture at the URL: from memory at once (the completion runs before this returns),
    // else from disk or the web, the completion then running on a later turn of the main queue.
    void retrieveImage(const foundation::URL& url, Completion completion);

    // Shows the picture at the URL in the view once it is there (see above); the placeholder, when
    // given, shows meanwhile. The completion runs only for the request that wins.
    void setImage(UIImageView& view, const foundation::URL& url, UIImagePtr placeholder = nullptr, Completion completion = {});

    // Empties the memory cache (the disk cache stays).
    void clearMemoryCache();

private:
    static std::filesystem::path defaultDiskCacheFolder();
    struct State;
    std::shared_ptr<State> m_state;
};

// The shared downloader's setImage: the image-view loading the kit's cells call.
void setImage(UIImageView& view, const foundation::URL& url, UIImagePtr placeholder = nullptr,
    ImageDownloader::Completion completion = {});

} // namespace uikit
