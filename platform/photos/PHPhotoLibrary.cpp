/*
 * Runs each change block on the library's serial queue and commits what it asked for, all or
 * nothing. commit first plans every request, checking sources, reading photo bytes and tagging
 * them with GPS EXIF, before anything is written. It then creates and sweeps only the folders it
 * needs, and places each asset either by renaming a movie in or by writing a partial file and
 * naming it. Any failure or exception takes out everything placed so far, newest first. After
 * every asset is placed, the folders are synced, moved sources are unlinked and their notes
 * dropped, and placeholders get their paths; m_swept, m_rename and m_stepHook are touched only on
 * the queue.
 */
#include "platform/photos/PHPhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <ctime>
#include <exception>
#include <expected>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Date.h"
#include "platform/foundation/FileMoves.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/PhotoExif.h"
#include "platform/photos/detail/LibraryFiles.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/TextCase.h"
#include "platform/photos/AvailableSpace.h"

namespace photos {

namespace fs = std::filesystem;
using foundation::NSError;
using namespace detail;

namespace {

const foundation::OSLog& photosLog()
{
    // Built on the first call and never destroyed, so every later log line goes to the same log
    // object.
    static const foundation::NoDestructor<foundation::OSLog> log(foundation::Paths::kBundleIdentifier, "Photos");
    return *log;
}

void writeLog(foundation::OSLogType type, const std::string& message)
{
    foundation::writeLog(photosLog(), type, message);
}

void logError(const std::string& message)
{
    writeLog(foundation::OSLogType::error, message);
}

// The status a request answered while the setting said "not determined"; -1 before any answer.
std::atomic<int> g_answeredStatus{-1};

// "Bivista 2026-12-12 14-03-22" in local time.
std::string baseNameAt(foundation::Date when)
{
    // floor rather than a cast keeps times before 1970 in the right second: -0.5 becomes -1, not
    // 0.
    auto seconds = static_cast<std::time_t>(std::floor(when.timeIntervalSince1970));
    std::tm local{};
    // localtime_r fills a caller-owned struct, so two names built at once on different threads
    // cannot clobber each other.
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "Bivista %Y-%m-%d %H-%M-%S", &local);
    return text;
}

// The movie's own extension when it is a plain one ("mov", "mp4"), else "mov".
std::string movieExtension(const fs::path& source)
{
    // extension() keeps the dot, so sizes 2 to 6 allow one to five characters: ".MP4" gives "mp4",
    // while ".backup", ".mp-4" or no extension give "mov".
    auto ext = source.extension().string();
    if (ext.size() >= 2 && ext.size() <= 6) {
        auto name = ext.substr(1);
        if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); }))
            return "mov";
        return foundation::asciiLowercased(name);
    }
    return "mov";
}

// One asset as the commit will place it, checked before anything is touched.
struct PlannedAsset {
    enum class Kind { photoBytes, movieFile } kind = Kind::photoBytes;
    std::vector<std::uint8_t> bytes;      // photoBytes: the PNG to write
    fs::path source;                      // movieFile; or a photo file whose bytes were read
    bool moveSource = false;              // remove `source` (rename, or unlink after the commit)
    int openFile = -1;                    // movieFile: the caller's descriptor of the file, or -1
    bool nameGone = false;                // movieFile: `source` no longer names the file: copied from openFile
    std::optional<UnfinishedMove> movedBefore; // a save cut short has put `source` in already
    std::shared_ptr<PHObjectPlaceholder> placeholder;
    std::optional<foundation::Date> creationDate; // names the file; none: the commit's time
};

// One file this change has already put into the library; takeOut walks these backwards to undo
// them, and the post-commit loop uses them to remove sources and fill placeholders.
struct PlacedAsset {
    fs::path destination;
    std::optional<fs::path> renamedFrom; // put back by renaming when the change fails
    std::optional<fs::path> unlinkOnCommit;
    std::shared_ptr<PHObjectPlaceholder> placeholder;
    std::optional<MoveJournal> journal;    // of a copy made by this change, until its source is gone
    std::optional<fs::path> earlierJournal; // of a copy an earlier change made (movedBefore)
};

// lstat rather than stat, so a symbolic link counts as not a regular file and is refused; a
// non-file URL gives invalidResource, a missing or irregular file gives missingResource.
std::expected<fs::path, NSError> checkedSourceFile(const foundation::URL& url)
{
    if (url.scheme() != "file")
        return std::unexpected(photosError(PHPhotosErrorCode::invalidResource,
            "The resource \"" + url.absoluteString() + "\" is not a file."));
    fs::path path = url.path();
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(photosError(PHPhotosErrorCode::missingResource,
            "The file \"" + path.string() + "\" does not exist or is not a regular file."));
    return path;
}

// Everything that can fail before a file is touched fails here. A video is taken only as a file
// URL, and a photo as a file URL or bytes; a video given as bytes, or any other resource type,
// gives changeNotSupported.
std::expected<PlannedAsset, NSError> plan(const PHAssetCreationRequest& request)
{
    if (request.resources().size() != 1)
        return std::unexpected(photosError(PHPhotosErrorCode::changeNotSupported,
            "An asset needs exactly one resource; this one has " + std::to_string(request.resources().size()) + "."));
    const auto& resource = request.resources().front();
    PlannedAsset asset;
    asset.placeholder = request.placeholderForCreatedAsset();
    asset.creationDate = request.creationDate();
    const auto* url = std::get_if<foundation::URL>(&resource.source);
    const auto* data = std::get_if<std::vector<std::uint8_t>>(&resource.source);

    if (resource.type == PHAssetResourceType::video && url) {
        asset.kind = PlannedAsset::Kind::movieFile;
        asset.openFile = resource.options.openFile;
        // A held descriptor matters only when the URL no longer names its file. The asset is then
        // copied from the descriptor, moveSource stays false and nothing at the URL is touched.
        // While the URL still names the held file, the usual path checks follow.
        if (asset.openFile >= 0 && url->scheme() == "file" && !namesFile(url->path(), asset.openFile)) {
            struct stat held {};
            if (::fstat(asset.openFile, &held) != 0 || !S_ISREG(held.st_mode))
                return std::unexpected(photosError(PHPhotosErrorCode::missingResource,
                    "The movie \"" + url->path() + "\" is neither at its place nor held open by its saver."));
            asset.source = url->path();
            asset.nameGone = true;
            return asset;
        }
        auto path = checkedSourceFile(*url);
        if (!path)
            return std::unexpected(path.error());
        asset.source = *path;
        asset.moveSource = resource.options.shouldMoveFile;
        return asset;
    }
    // A photo from a file is read whole now, so a file that cannot be read fails the plan. Its
    // path is kept only so that shouldMoveFile can unlink it after the commit; the library writes
    // its own bytes.
    if (resource.type == PHAssetResourceType::photo) {
        std::vector<std::uint8_t> fromFile;
        if (url) {
            auto path = checkedSourceFile(*url);
            if (!path)
                return std::unexpected(path.error());
            auto bytes = readWholeFile(*path);
            if (!bytes)
                return std::unexpected(bytes.error());
            fromFile = std::move(*bytes);
            asset.source = *path;
            asset.moveSource = resource.options.shouldMoveFile;
        }
        // With no URL the variant must hold bytes, so data is non-null here.
        std::span<const std::uint8_t> png = url ? std::span<const std::uint8_t>(fromFile) : std::span<const std::uint8_t>(*data);
        std::optional<std::vector<std::uint8_t>> exif;
        if (request.location())
            exif = gpsExif(*request.location());
        auto tagged = pngWithExif(png, exif ? std::optional<std::span<const std::uint8_t>>(*exif) : std::nullopt);
        if (!tagged)
            return std::unexpected(tagged.error());
        asset.kind = PlannedAsset::Kind::photoBytes;
        asset.bytes = std::move(*tagged);
        return asset;
    }
    return std::unexpected(photosError(PHPhotosErrorCode::changeNotSupported,
        "The library takes photos as PNG data or files and videos as files only."));
}

void takeOut(std::vector<PlacedAsset>& placed)
{
    // Newest first, so a later file is gone before an earlier one is put back; errors are only
    // logged, and the walk carries on over the remaining files.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        // What an earlier change put in stays, with its note: the source is not touched either.
        if (it->earlierJournal)
            continue;
        // The note goes before its copy, so that it never names a file that is gone.
        it->journal.reset();
        if (it->renamedFrom) {
            if (::rename(it->destination.c_str(), it->renamedFrom->c_str()) != 0)
                logError("Could not put \"" + it->destination.string() + "\" back to \"" + it->renamedFrom->string()
                    + "\": " + std::generic_category().message(errno) + "; it stays in the library.");
        } else if (::unlink(it->destination.c_str()) != 0 && errno != ENOENT) {
            logError("Could not remove \"" + it->destination.string() + "\" from the library: "
                + std::generic_category().message(errno));
        }
    }
}

// Copies the movie that `asset` holds open (its name gone) into `to`, a partial file of `dir`. With
// no room for it the error says so: such a movie cannot wait at its old place for a later save.
std::optional<NSError> copyHeldMovie(const PlannedAsset& asset, const fs::path& dir, foundation::AsideFile& to)
{
    // A fresh descriptor for reading is opened rather than the caller's, which stays open for the
    // caller.
    auto in = reopenForReading(asset.openFile);
    if (!in)
        return fileError(in.error(), "Could not read the movie \"" + asset.source.string() + "\", whose name was removed, through its open file");
    struct stat info {};
    if (::fstat(in->get(), &info) != 0)
        return fileError(errno, "Could not look at the movie \"" + asset.source.string() + "\"");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // The trailing period of `why` is dropped so the message reads on: for example, "200 bytes are
    // free there" is followed by ". Its file…".
    auto noRoom = [&](std::string why) {
        if (why.ends_with('.'))
            why.pop_back();
        return photosError(PHPhotosErrorCode::notEnoughSpace,
            "There is no room in \"" + dir.string() + "\" for the movie \"" + asset.source.string() + "\" (" + std::to_string(size)
                + " bytes): " + why + ". Its file in the temporary folder was removed while it was recorded, so it can only be "
                + "copied into the library, and the copy does not fit.");
    };
    // An early refusal when the free space is known: a 500-byte movie with 200 bytes free fails
    // before any copying. When the space cannot be learned, the copy is tried, and a
    // notEnoughSpace from the copy gets the same explanation.
    if (auto available = availableSpace(dir); available && *available < size)
        return noRoom(std::to_string(*available) + " bytes are free there");
    auto error = copyInto(in->get(), asset.source.string(), to);
    if (error && error->code() == static_cast<long>(PHPhotosErrorCode::notEnoughSpace))
        return noRoom(error->localizedDescription());
    return error;
}

} // namespace

// Moves go through renameWithoutReplacing unless a test sets another function.
PHPhotoLibrary::PHPhotoLibrary(std::function<PHLibraryFolders()> folders)
    : m_folders(std::move(folders))
    , m_queue(foundation::DispatchQueue::create("PHPhotoLibrary"))
    , m_rename(&foundation::renameWithoutReplacing)
{
}

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::create(std::function<PHLibraryFolders()> folders)
{
    // Built with new because the constructor is protected, which std::make_shared cannot reach.
    auto library = std::shared_ptr<PHPhotoLibrary>(new PHPhotoLibrary(std::move(folders)));
    // What an interrupted save of an earlier run left goes at the start, in the folders that exist.
    library->m_queue->async([weak = std::weak_ptr<PHPhotoLibrary>(library)] {
        if (auto self = weak.lock()) {
            auto folders = self->m_folders();
            for (const auto& dir : {folders.photos, folders.videos})
                if (std::error_code ec; fs::is_directory(dir, ec))
                    self->sweepOnce(dir);
        }
    });
    return library;
}

void PHPhotoLibrary::sweepOnce(const std::filesystem::path& dir)
{
    // m_swept has no lock; it must only be touched on the queue.
    m_queue->assertCurrent();
    // insert returns false for a folder already swept, so each folder is swept at most once per
    // library.
    if (!m_swept.insert(dir).second)
        return;
    removeInterruptedSaves(dir, [](const std::string& message) {
        foundation::writeLog(photosLog(), foundation::OSLogType::info, message);
    });
}

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::shared()
{
    // Created once on first use and never destroyed, so every caller shares one queue and one
    // m_swept.
    static const foundation::NoDestructor<std::shared_ptr<PHPhotoLibrary>> library(create(&PHPhotoLibrary::userFolders));
    return *library;
}

PHLibraryFolders PHPhotoLibrary::userFolders()
{
    return {foundation::Paths::picturesDir() / "Bivista", foundation::Paths::videosDir() / "Bivista"};
}

void PHPhotoLibrary::setRenameForTesting(RenameFunction rename)
{
    // The value is set on the queue so it never changes during a commit; when already on the queue
    // it is set directly, since a sync onto the serial queue it runs on would never return.
    auto set = [this, &rename] { m_rename = std::move(rename); };
    if (m_queue->isCurrent())
        set();
    else
        m_queue->sync(set);
}

void PHPhotoLibrary::setStepHookForTesting(std::function<void(SaveStep)> hook)
{
    auto set = [this, &hook] { m_stepHook = std::move(hook); };
    if (m_queue->isCurrent())
        set();
    else
        m_queue->sync(set);
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus(PHAccessLevel)
{
    auto text = foundation::PlatformSettings::get(library_settings::kAuthorization);
    // While not determined, an answer given earlier in the process is returned: after a request
    // answered denied, this returns denied.
    if (text == "notDetermined") {
        int answered = g_answeredStatus.load();
        return answered >= 0 ? static_cast<PHAuthorizationStatus>(answered) : PHAuthorizationStatus::notDetermined;
    }
    // Any value other than "notDetermined" clears the stored answer, so a setting that goes denied
    // then notDetermined reports notDetermined again until the next request.
    g_answeredStatus.store(-1);
    if (text == "authorized")
        return PHAuthorizationStatus::authorized;
    if (text == "denied")
        return PHAuthorizationStatus::denied;
    if (text == "restricted")
        return PHAuthorizationStatus::restricted;
    if (text == "limited")
        return PHAuthorizationStatus::limited;
    // An unknown value falls back to authorized, the same as the setting's default.
    logError("The platform setting photoLibraryAuthorization has the unknown value \"" + text
        + "\"; the photo library counts as authorised.");
    return PHAuthorizationStatus::authorized;
}

void PHPhotoLibrary::requestAuthorization(PHAccessLevel level, AuthorizationHandler handler)
{
    m_queue->async([level, handler = std::move(handler)] {
        auto status = authorizationStatus(level);
        if (status == PHAuthorizationStatus::notDetermined) {
            // Only a request made while not determined consults the answer setting; otherwise the
            // handler gets the current status unchanged.
            bool granted = foundation::PlatformSettings::get(library_settings::kPermissionAnswer);
            status = granted ? PHAuthorizationStatus::authorized : PHAuthorizationStatus::denied;
            g_answeredStatus.store(static_cast<int>(status));
        }
        if (handler)
            handler(status);
    });
}

void PHPhotoLibrary::performChanges(ChangeBlock changes, ChangeCompletion completion)
{
    // shared_from_this keeps the library alive until the queued block has run. Each block gets its
    // own PHChanges, so requests never carry over between changes.
    m_queue->async([self = shared_from_this(), changes = std::move(changes), completion = std::move(completion)] {
        std::optional<NSError> error;
        PHChanges requests;
        try {
            if (changes)
                changes(requests);
            error = self->commit(requests);
        } catch (const std::exception& e) {
            // commit rethrows only after taking its files out, so this error never leaves a
            // partial change behind.
            error = photosError(PHPhotosErrorCode::invalid, std::string("The change could not be made: ") + e.what());
        }
        if (completion)
            completion(!error, std::move(error));
    });
}

std::optional<NSError> PHPhotoLibrary::commit(const PHChanges& changes)
{
    // An empty block succeeds without creating or sweeping any folder.
    if (changes.requests().empty())
        return std::nullopt;

    std::vector<PlannedAsset> planned;
    // The first request that fails to plan ends the change before any folder is created or any
    // file written.
    for (const auto& request : changes.requests()) {
        auto asset = plan(*request);
        if (!asset)
            return asset.error();
        planned.push_back(std::move(*asset));
    }

    auto folders = m_folders();
    bool usesPhotos = false, usesVideos = false;
    for (const auto& asset : planned)
        (asset.kind == PlannedAsset::Kind::photoBytes ? usesPhotos : usesVideos) = true;
    for (auto [used, dir] : {std::pair{usesPhotos, folders.photos}, std::pair{usesVideos, folders.videos}}) {
        if (!used)
            continue;
        // Only the folders this change uses are created, with mode 0700, and each is swept before
        // its first write.
        if (auto owned = foundation::Paths::ensureOwnedDirectory(dir, 0700); !owned)
            return photosError(PHPhotosErrorCode::invalid,
                "Could not use the photo library folder \"" + dir.string() + "\": " + owned.error().localizedDescription());
        sweepOnce(dir);
    }
    // A source that a save cut short has put into the library already is not put in twice: its
    // move only has its last step left.
    for (auto& asset : planned)
        if (asset.moveSource)
            asset.movedBefore = findUnfinishedMove(asset.kind == PlannedAsset::Kind::photoBytes ? folders.photos : folders.videos, asset.source);

    // Taken once, so every asset without its own date shares one base name; later assets of the
    // same second are told apart when the partial file is named.
    const auto commitBase = baseNameAt(foundation::Date::now());
    std::string base; // the asset's at hand: its creation date's, else the commit's
    std::vector<PlacedAsset> placed;
    // Every early return goes through fail, so nothing placed so far survives an error.
    auto fail = [&](NSError error) {
        takeOut(placed);
        return error;
    };
    auto step = [this](SaveStep reached) {
        if (m_stepHook)
            m_stepHook(reached);
    };
    // Content first, then the name: a file shows under a library name only complete and on disk.
    auto writePartial = [&](const fs::path& dir, auto&& write) -> std::expected<PartialFile, NSError> {
        auto partial = PartialFile::create(dir);
        if (!partial)
            return std::unexpected(partial.error());
        if (auto error = write(*partial))
            return std::unexpected(*error);
        return partial;
    };
    // Gives the partial file its library name from the current base; for example base "Bivista
    // 2026-12-12 14-03-22" and ext "png" give "Bivista 2026-12-12 14-03-22.png".
    auto name = [&](PartialFile& partial, const fs::path& dir, const std::string& ext) -> std::expected<fs::path, NSError> {
        auto named = partial.place(base + "." + ext);
        if (!named)
            return std::unexpected(fileError(named.error(), "Could not save a new file in \"" + dir.string() + "\""));
        return *named;
    };
    // Places a copy of a source that the change removes: its note is written before its name is
    // given, and stays until the source is gone.
    auto placeCopy = [&](PlannedAsset& asset, PartialFile& partial, const fs::path& dir, const std::string& ext) -> std::optional<NSError> {
        std::optional<MoveJournal> journal;
        if (asset.moveSource) {
            struct stat copy {};
            // The note records the source's identity and the copy's, taken from the partial file's
            // open descriptor, so a later save can tell whether the same source meets the same
            // copy.
            auto source = FileIdentity::at(asset.source);
            if (!source || ::fstat(partial.fd(), &copy) != 0)
                return fileError(errno, "Could not look at \"" + asset.source.string() + "\"");
            auto written = MoveJournal::write(dir, asset.source, *source, FileIdentity::of(copy));
            if (!written)
                return written.error();
            journal.emplace(std::move(*written));
            step(SaveStep::copied);
        }
        auto named = name(partial, dir, ext);
        if (!named)
            return named.error(); // the note goes with `journal`, before the partial file
        step(SaveStep::named);
        // No renamedFrom, so on failure takeOut unlinks this copy rather than renaming it back.
        placed.push_back({*named, std::nullopt, std::nullopt, asset.placeholder, std::move(journal), std::nullopt});
        if (asset.moveSource)
            placed.back().unlinkOnCommit = asset.source;
        return std::nullopt;
    };
    try {
        for (auto& asset : planned) {
            // Set before each asset, since the name lambda reads `base` and not the asset.
            base = asset.creationDate ? baseNameAt(*asset.creationDate) : commitBase;
            if (asset.movedBefore) {
                // The copy is already in the library under its name; only the source's removal is
                // left. takeOut skips this entry because of earlierJournal.
                placed.push_back({asset.movedBefore->copy, std::nullopt, asset.source, asset.placeholder, std::nullopt,
                    asset.movedBefore->journal});
                continue;
            }
            if (asset.kind == PlannedAsset::Kind::photoBytes) {
                auto partial = writePartial(folders.photos, [&](PartialFile& file) -> std::optional<NSError> {
                    if (auto written = file.file().write(std::as_bytes(std::span(asset.bytes))); !written)
                        return fileError(written.error(), "Could not write the photo into \"" + folders.photos.string() + "\"");
                    return std::nullopt;
                });
                if (!partial)
                    return fail(partial.error());
                if (auto error = placeCopy(asset, *partial, folders.photos, "png"))
                    return fail(*error);
                continue;
            }
            const std::string ext = movieExtension(asset.source);
            if (asset.moveSource) {
                // The rename is the commit point: the movie's data must be on disk before it.
                std::optional<NSError> flushed;
                // Without a descriptor the file is flushed by its path; with one, through the
                // caller's descriptor.
                if (asset.openFile < 0)
                    flushed = flushToDisk(asset.source);
                else if (::fsync(asset.openFile) != 0)
                    flushed = fileError(errno, "Could not write \"" + asset.source.string() + "\" to disk");
                if (flushed)
                    return fail(*flushed);
                step(SaveStep::moving);
                // Goes through m_rename, so tests can force EXDEV, ENOENT or a failure; on success
                // renamedFrom lets takeOut rename the movie back.
                auto moved = renameToFreeName(asset.source, folders.videos, base + "." + ext, m_rename);
                if (moved) {
                    step(SaveStep::named);
                    placed.push_back({*moved, asset.source, std::nullopt, asset.placeholder, std::nullopt, std::nullopt});
                    continue;
                }
                // Renaming failed because the name vanished while the caller still holds the file,
                // so the movie is copied from the descriptor instead. On EXDEV, moveSource stays
                // true, so the copy below is noted and its source unlinked after the commit; any
                // other error ends the change.
                if (moved.error() == ENOENT && asset.openFile >= 0 && !namesFile(asset.source, asset.openFile)) {
                    // The name went as the movie was being moved in: it is copied from the file held open.
                    asset.moveSource = false;
                    asset.nameGone = true;
                } else if (moved.error() != EXDEV) {
                    return fail(fileError(moved.error(), "Could not move \"" + asset.source.string() + "\" into the photo library"));
                }
            }
            auto partial = writePartial(folders.videos, [&](PartialFile& file) -> std::optional<NSError> {
                // A movie whose name is gone can only be read through the descriptor; any other
                // movie is copied from its path.
                return asset.nameGone ? copyHeldMovie(asset, folders.videos, file.file()) : copyInto(asset.source, file.file());
            });
            if (!partial)
                return fail(partial.error());
            if (auto error = placeCopy(asset, *partial, folders.videos, ext))
                return fail(*error);
        }
    } catch (...) {
        // Exceptions roll back exactly as failures do, then reach performChanges, which reports
        // them.
        takeOut(placed);
        throw;
    }

    // The new names are made durable before any source is removed, so a power cut cannot lose both
    // source and copy.
    if (usesPhotos)
        syncDirectory(folders.photos);
    if (usesVideos)
        syncDirectory(folders.videos);
    for (auto& asset : placed) {
        // A failed unlink is logged and the change still succeeds; ENOENT counts as removed.
        if (asset.unlinkOnCommit) {
            if (::unlink(asset.unlinkOnCommit->c_str()) == 0 || errno == ENOENT) {
                // The removal must be on disk before the note goes, or a power cut could bring
                // the source back without it.
                syncDirectory(asset.unlinkOnCommit->parent_path());
                step(SaveStep::sourceRemoved);
                // The earlier save's note is removed only after the removal of the source is
                // synced.
                if (asset.earlierJournal && ::unlink(asset.earlierJournal->c_str()) == 0)
                    writeLog(foundation::OSLogType::info, "\"" + asset.unlinkOnCommit->string() + "\" was already in the library as \""
                        + asset.destination.string() + "\", put there by a save that was cut short; its move is finished now.");
                asset.journal.reset();
            } else {
                logError("Saved \"" + asset.destination.string() + "\" but could not remove its source \""
                    + asset.unlinkOnCommit->string() + "\": " + std::generic_category().message(errno));
                // The note stays, so that a later save of the source does not add it twice.
                if (asset.journal)
                    asset.journal->keep();
            }
        }
        // Placeholders get their paths only here, after every asset is placed, so a failed change
        // leaves them empty.
        if (asset.placeholder)
            asset.placeholder->m_localIdentifier = asset.destination.string();
    }
    return std::nullopt;
}

} // namespace photos
