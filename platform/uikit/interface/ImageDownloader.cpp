/*
 * Loads pictures from https addresses for image views through two caches. retrieveImage runs on
 * the main thread and first answers from an in-memory least-recently-used cache keyed by the
 * address text. On a miss it hands a Job to a work queue, where load tries a disk file named by
 * the address's SHA-256, otherwise downloads, decodes within the size limits and writes the file.
 * The reply fills the memory cache and calls the completion. setImage adds a per-view request
 * number on top, so only a view's latest request sets its image, and the queued work holds State
 * only weakly.
 */
#include "platform/uikit/interface/ImageDownloader.h"

#include <list>
#include <span>
#include <unordered_map>

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>

#include "platform/foundation/AsideFile.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

const foundation::OSLog& downloaderLog()
{
    // NoDestructor keeps the log usable through program exit.
    static const foundation::NoDestructor<foundation::OSLog> log("", "ImageDownloader");
    return *log;
}

foundation::NSError downloaderError(long code, const std::string& message, const foundation::URL& url)
{
    // Each error carries its message and the failing address text in its user info.
    return foundation::NSError(ImageDownloaderErrorDomain, code,
        foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList(message)},
            {"NSErrorFailingURLStringKey", foundation::PropertyList(url.absoluteString())}});
}

std::string cacheKey(const foundation::URL& url)
{
    const std::string& text = url.absoluteString();
    // The file name is the 64-character hex digest of the full address, so any address gives a
    // fixed-length name of hex digits only.
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256).toHex().toStdString();
}

// What the loading on the work queue needs, copied so that it outlives nothing.
struct Job {
    foundation::URL url;
    foundation::URLSession::Configuration session;
    std::filesystem::path diskCacheFolder;
    // The age past which a disk file is ignored and the picture is downloaded again.
    std::chrono::seconds diskCacheExpiry;
    int maximumSide;
    std::int64_t maximumPixels;
};

// Decodes only what declares a size within the limits: the declared size is read from the header
// before a single pixel is allocated.
std::expected<UIImagePtr, foundation::NSError> decode(const foundation::Data& data, const Job& job)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // size() reads only the header; no pixels are decoded yet.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return std::unexpected(downloaderError(1, "The data is not a picture that can be read.", job.url));
    if (size.width() > job.maximumSide || size.height() > job.maximumSide
        || std::int64_t{size.width()} * size.height() > job.maximumPixels)
        return std::unexpected(downloaderError(2,
            "The picture declares " + std::to_string(size.width()) + " × " + std::to_string(size.height())
                + " pixels, more than may be decoded.",
            job.url));
    QImage image;
    // Reading can still fail after a valid header, for example on truncated data.
    if (!reader.read(&image) || image.isNull())
        return std::unexpected(downloaderError(1, "The data is not a picture that can be read.", job.url));
    return detail::uiImage(image, 1);
}

void storeOnDisk(const foundation::Data& data, const Job& job, const std::filesystem::path& file)
{
    // If the folder cannot be made, the picture simply is not cached; the caller still gets the
    // image.
    if (!foundation::Paths::ensureDirectory(job.diskCacheFolder, 0700))
        return;
    // Written aside under a name of its own and put in place whole: a reader never sees half a
    // file, two loads of one picture (two downloaders, two runs) never write into one file, and
    // after a crash the cache holds the whole picture or none. The user's alone, as every file of
    // ours is, whatever the folder's mode.
    const std::string name = file.filename().string();
    auto aside = foundation::AsideFile::create(job.diskCacheFolder, name + ".partial-");
    // The file is put in place only after all the data is written, replacing an older file of the
    // same name.
    if (aside && aside->write(std::as_bytes(std::span(data))))
        aside->place(name, foundation::Placement::replace);
}

std::expected<UIImagePtr, foundation::NSError> load(const Job& job)
{
    std::filesystem::path file;
    if (!job.diskCacheFolder.empty()) {
        file = job.diskCacheFolder / cacheKey(job.url);
        std::error_code error;
        const auto written = std::filesystem::last_write_time(file, error);
        // A file counts as fresh when it was written less than the expiry ago. For example, with a
        // seven-day expiry, a file written eight days ago is downloaded again and rewritten. A
        // missing file sets the error and goes straight to the download.
        const bool fresh = !error && std::filesystem::file_time_type::clock::now() - written < job.diskCacheExpiry;
        std::optional<std::string> cached;
        if (fresh)
            if (auto read = foundation::readSettingsFile(file, job.session.maximumBytes))
                cached = std::move(*read);
        if (cached) {
            foundation::Data data(cached->begin(), cached->end());
            if (auto image = decode(data, job))
                return image;
            // A cached file that no longer decodes is removed before the download, and the
            // removal's error is ignored.
            std::filesystem::remove(file, error); // spoilt: load it again
        }
    }
    auto data = foundation::URLSession(job.session).data(job.url);
    // A network failure is passed on unchanged.
    if (!data)
        return std::unexpected(data.error());
    auto image = decode(*data, job);
    // Only data that decoded is stored, so the disk cache holds only pictures within the limits.
    if (image && !file.empty())
        storeOnDisk(*data, job, file);
    return image;
}

} // namespace

struct ImageDownloader::State {
    Configuration configuration;
    std::shared_ptr<foundation::DispatchQueue> queue;

    // Least recently used first.
    std::list<std::pair<std::string, UIImagePtr>> memory;
    // Maps each key to its list node, so a lookup or a move to the back needs no search; list
    // iterators stay valid across splice.
    std::unordered_map<std::string, std::list<std::pair<std::string, UIImagePtr>>::iterator> memoryIndex;
    // The sum of the pixel byte sizes of the cached images, kept within memoryCacheBytes after
    // each remember.
    std::size_t memoryBytes = 0;

    // The request that counts for each view.
    std::unordered_map<const UIImageView*, std::uint64_t> latest;
    // Starts at 1 and only grows, so request numbers never repeat within one downloader.
    std::uint64_t nextRequest = 1;

    UIImagePtr fromMemory(const std::string& key)
    {
        auto found = memoryIndex.find(key);
        if (found == memoryIndex.end())
            return nullptr;
        // Splicing the node to the back marks it most recently used without copying it.
        memory.splice(memory.end(), memory, found->second);
        return found->second->second;
    }

    void remember(const std::string& key, const UIImagePtr& image)
    {
        // For a key that is already cached, the first image is kept and nothing is recounted.
        if (memoryIndex.contains(key))
            return;
        const std::size_t cost = image->pixels().size();
        // A picture larger than the whole budget is never cached, rather than emptying the cache
        // for it.
        if (cost > configuration.memoryCacheBytes)
            return;
        memory.emplace_back(key, image);
        memoryIndex[key] = std::prev(memory.end());
        memoryBytes += cost;
        // Drops the oldest entries until the total fits. For example, with a 100 MB budget, 90 MB
        // cached and 20 MB added, entries leave from the front until at most 100 MB remain. The
        // new entry sits at the back and is no larger than the budget, so it stays.
        while (memoryBytes > configuration.memoryCacheBytes && !memory.empty()) {
            memoryBytes -= memory.front().second->pixels().size();
            memoryIndex.erase(memory.front().first);
            memory.pop_front();
        }
    }
};

foundation::URLSession::Configuration ImageDownloader::Configuration::defaultSession()
{
    foundation::URLSession::Configuration session;
    // Limits each download, and each read of a cached file, to 10 MB, with a 15-second timeout.
    session.maximumBytes = 10 * 1024 * 1024;
    session.timeout = std::chrono::seconds(15);
    return session;
}

std::filesystem::path ImageDownloader::defaultDiskCacheFolder()
{
    return foundation::Paths::cacheHome() / foundation::Paths::kBundleIdentifier / "images";
}

ImageDownloader& ImageDownloader::shared()
{
    // Lives until exit: destroying it would wait for a download in flight, up to its timeout.
    static foundation::NoDestructor<ImageDownloader> downloader;
    return *downloader;
}

ImageDownloader::ImageDownloader(Configuration configuration) : m_state(std::make_shared<State>())
{
    // A queue given in the configuration is used as is; otherwise a utility queue is made. The
    // queue is read before the configuration is moved away.
    m_state->queue = configuration.queue ? configuration.queue
                                         : foundation::DispatchQueue::create("ImageDownloader", foundation::QualityOfService::utility);
    m_state->configuration = std::move(configuration);
}

ImageDownloader::ImageDownloader() : ImageDownloader(Configuration{}) {}

ImageDownloader::~ImageDownloader() = default;

void ImageDownloader::retrieveImage(const foundation::URL& url, Completion completion)
{
    // Main thread only: the caches and the request map are used here without any lock.
    foundation::DispatchQueue::main()->assertCurrent();
    // done logs every failure together with the address and then forwards the result.
    auto done = [completion = std::move(completion), url](const std::expected<UIImagePtr, foundation::NSError>& result) {
        if (!result)
            foundation::writeLog(downloaderLog(), foundation::OSLogType::error,
                "No picture from " + url.absoluteString() + ": " + result.error().localizedDescription());
        if (completion)
            completion(result);
    };
    // An address that is not https with a host is refused before either cache is touched.
    if (!url.isHTTPSWithHost()) {
        done(std::unexpected(foundation::NSError(foundation::NSURLErrorDomain, -1002,
            foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList("Only https pictures are loaded.")}})));
        return;
    }
    const std::string key = url.absoluteString();
    // A memory hit completes at once, before retrieveImage returns.
    if (auto image = m_state->fromMemory(key)) {
        done(image);
        return;
    }
    const auto& c = m_state->configuration;
    // The Job copies the configuration, so the work on the queue never touches State.
    Job job{url, c.session, c.diskCacheFolder, c.diskCacheExpiry, c.maximumSide, c.maximumPixels};
    std::weak_ptr<State> weak = m_state;
    // load runs on the downloader's queue, and its result goes to the reply closure.
    foundation::DispatchQueue::main()->asyncAndReply(m_state->queue, [job = std::move(job)] { return load(job); },
        [weak, key, done = std::move(done)](std::expected<UIImagePtr, foundation::NSError> result) {
            auto state = weak.lock();
            // If the downloader is gone, the result is dropped and the completion is not called.
            if (!state)
                return;
            if (result)
                state->remember(key, *result);
            done(result);
        });
}

void ImageDownloader::setImage(UIImageView& view, const foundation::URL& url, UIImagePtr placeholder, Completion completion)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Each call takes a new number, and `latest` keeps the newest number for each view's address.
    const std::uint64_t request = m_state->nextRequest++;
    m_state->latest[&view] = request;
    // The placeholder shows at once; without one, the view keeps its current image until the
    // result arrives.
    if (placeholder)
        view.setImage(placeholder);
    // The view is held weakly, so a pending load does not keep it alive.
    std::weak_ptr<UIView> weakView = view.weak_from_this();
    std::weak_ptr<State> weakState = m_state;
    const UIImageView* key = &view;
    retrieveImage(url, [weakView, weakState, key, request, completion = std::move(completion)](const auto& result) {
        auto state = weakState.lock();
        auto view = std::static_pointer_cast<UIImageView>(weakView.lock());
        if (!state)
            return;
        auto latest = state->latest.find(key);
        // An earlier request for the same view finds a newer number and is dropped without its
        // completion. For example, with requests 5 and then 6 for one reused cell, only 6 sets the
        // image.
        if (latest == state->latest.end() || latest->second != request)
            return; // a later request for the view, or the view is gone
        // The entry is removed once answered, so the map holds only views still waiting.
        state->latest.erase(latest);
        // If the view is destroyed, its entry is still cleared, but no image is set and the
        // completion is skipped.
        if (!view)
            return;
        // A failure leaves the placeholder in place.
        if (result)
            view->setImage(*result);
        if (completion)
            completion(result);
    });
}

void ImageDownloader::clearMemoryCache()
{
    // The disk cache is untouched, and loads still pending will fill the memory cache again when
    // they return.
    m_state->memory.clear();
    m_state->memoryIndex.clear();
    m_state->memoryBytes = 0;
}

void setImage(UIImageView& view, const foundation::URL& url, UIImagePtr placeholder, ImageDownloader::Completion completion)
{
    // Goes through the shared downloader, so every caller of this function shares its caches and
    // request numbers.
    ImageDownloader::shared().setImage(view, url, std::move(placeholder), std::move(completion));
}

} // namespace uikit
