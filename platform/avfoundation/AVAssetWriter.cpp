#include "platform/avfoundation/AVAssetWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/avfoundation/detail/PendingSamples.h"
#include "platform/avfoundation/detail/WriterError.h"
#include "platform/avfoundation/detail/WriterWaits.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace avfoundation {

namespace detail {

// What the callers' side and the writer's queue share. `mutex` guards the status fields; the
// muxer and the descriptor belong to the queue once writing has started.
struct WriterState {
    // At the callers' priority: five nice steps lower, the encoders of a recording that shares two
    // cores with another busy process fell behind and lost two to three times as many pictures
    // (bench/record, bivista-record beside half-core-load).
    const std::shared_ptr<foundation::DispatchQueue> queue =
        foundation::DispatchQueue::create("AVAssetWriter", foundation::QualityOfService::default_);

    mutable std::mutex mutex;
    AVAssetWriterStatus status = AVAssetWriterStatus::unknown;
    ObservableProperty<AVAssetWriterStatus> statusObservers; // told with no lock held
    std::optional<foundation::NSError> error;
    bool sessionStarted = false;
    coremedia::CMTime sessionStart = coremedia::kCMTimeInvalid;
    bool finishing = false;

    int fd = -1;
    std::unique_ptr<MovieMuxer> muxer;

    std::string name; // the movie file's, in logs; set before the writer is shared
    // Shared with the movie's file thread, which may outlive the writer.
    const std::shared_ptr<WriterWaits> sharedWaits = std::make_shared<WriterWaits>();
    WriterWaits& waits = *sharedWaits;
    bool waitsLogged = false; // on the queue

    ~WriterState() { closeFile(); }

    // The muxer, for work on the queue (checked: FFmpeg's objects are not synchronised).
    MovieMuxer* muxerOnQueue() const
    {
        queue->assertCurrent();
        return muxer.get();
    }

    bool isWriting() const
    {
        std::lock_guard lock(mutex);
        return status == AVAssetWriterStatus::writing;
    }
    bool acceptsSamples() const
    {
        std::lock_guard lock(mutex);
        return status == AVAssetWriterStatus::writing && !finishing;
    }
    // The first failure of an unfinished writer is kept, then logged and told (with no lock held).
    void fail(foundation::NSError e)
    {
        {
            std::lock_guard lock(mutex);
            if (status != AVAssetWriterStatus::unknown && status != AVAssetWriterStatus::writing)
                return;
            status = AVAssetWriterStatus::failed;
            error = e;
        }
        foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::error,
            e.localizedDescription());
        statusObservers.notify(AVAssetWriterStatus::failed);
    }
    void fail(const WriterError& e) { fail(e.toNSError()); }

    // Microseconds of the movie at the source time `t` (0 before the session starts).
    std::int64_t movieMicroseconds(coremedia::CMTime t) const
    {
        std::lock_guard lock(mutex);
        if (!sessionStart.isNumeric() || !t.isNumeric())
            return 0;
        return coremedia::CMTimeConvertScale(coremedia::CMTimeSubtract(t, sessionStart), 1'000'000).value;
    }
    // A sample turned away by an input: counted, and logged with the writer's waits at most once
    // a second, so that a lost picture says what the writer was waiting on.
    void noteRefused(bool picture, std::int64_t atMicroseconds)
    {
        auto& count = picture ? waits.picturesRefused : waits.soundRefused;
        const auto refused = count.fetch_add(1, std::memory_order_relaxed) + 1;
        std::int64_t none = -1;
        if (picture)
            waits.firstRefusedAtMicroseconds.compare_exchange_strong(none, atMicroseconds, std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        auto last = waits.lastLoggedNanoseconds.load(std::memory_order_relaxed);
        const auto second = std::chrono::steady_clock::duration(std::chrono::seconds(1)).count();
        if (last != INT64_MIN && now - last < second)
            return;
        if (!waits.lastLoggedNanoseconds.compare_exchange_strong(last, now, std::memory_order_relaxed))
            return;
        char when[32];
        std::snprintf(when, sizeof when, "%.3f", double(atMicroseconds) / 1e6);
        foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::default_,
            name + ": " + (picture ? "a picture" : "a sound buffer") + " refused at " + when + " s (" + std::to_string(refused)
                + (picture ? " pictures" : " sound buffers") + " so far); " + describeWaits());
    }
    // The waits in one line: "longest encode 0.012 s at 1.200 s, ...".
    std::string describeWaits() const
    {
        const auto w = snapshotWaits();
        std::string text;
        auto longest = [&text](const char* what, const AVAssetWriterWaits::Longest& l) {
            char line[96];
            std::snprintf(line, sizeof line, "%slongest %s %.3f s at %.3f s", text.empty() ? "" : ", ", what, l.seconds, l.movieTime);
            text += line;
        };
        longest("encode", w.encode);
        longest("write", w.write);
        longest("file write", w.fileWrite);
        longest("job", w.job);
        char rest[224];
        std::snprintf(rest, sizeof rest,
            "; %lld jobs, %.3f s writing, at most %lld pictures queued (at %.3f s), backlog at most %lld bytes, %lld pictures and %lld sound buffers refused",
            static_cast<long long>(w.jobs), w.writeSeconds, static_cast<long long>(w.deepestQueue), w.deepestQueueAt,
            static_cast<long long>(w.backlogPeakBytes), static_cast<long long>(w.picturesRefused), static_cast<long long>(w.soundRefused));
        return text + rest;
    }
    AVAssetWriterWaits snapshotWaits() const
    {
        auto longest = [](const LongestWait& l) { return AVAssetWriterWaits::Longest{l.seconds(), l.movieTime()}; };
        const auto relaxed = std::memory_order_relaxed;
        AVAssetWriterWaits w;
        w.encode = longest(waits.encode);
        w.write = longest(waits.write);
        w.fileWrite = longest(waits.fileWrite);
        w.job = longest(waits.job);
        w.jobs = waits.jobs.load(relaxed);
        w.writeSeconds = double(waits.writeNanoseconds.load(relaxed)) / 1e9;
        w.backlogPeakBytes = waits.backlogPeak.load(relaxed);
        w.picturesRefused = waits.picturesRefused.load(relaxed);
        w.soundRefused = waits.soundRefused.load(relaxed);
        const auto first = waits.firstRefusedAtMicroseconds.load(relaxed);
        w.firstRefusedAt = first < 0 ? -1 : double(first) / 1e6;
        w.deepestQueue = waits.deepestQueue.pictures.load(relaxed);
        const auto deepestAt = waits.deepestQueue.atMicroseconds.load(relaxed);
        w.deepestQueueAt = deepestAt < 0 ? -1 : double(deepestAt) / 1e6;
        return w;
    }
    // A failure while writing (on the queue): the movie is closed at its last whole fragment
    // first, and the error says whether it plays.
    void failWriting(const WriterError& e)
    {
        queue->assertCurrent();
        if (!isWriting())
            return;
        const bool playable = muxer && muxer->closeAtLastWholeFragment();
        foundation::NSError error = e.toNSError();
        if (playable) {
            auto userInfo = error.userInfo();
            userInfo[AVErrorRecordingSuccessfullyFinishedKey] = true;
            error = foundation::NSError(error.domain(), error.code(), std::move(userInfo));
        }
        fail(std::move(error));
    }
    void setStatus(AVAssetWriterStatus next)
    {
        {
            std::lock_guard lock(mutex);
            status = next;
        }
        statusObservers.notify(next);
    }
    void closeFile()
    {
        muxer.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// One input's samples on their way to the encoder, and the jobs that take them there: one job per
// sample queued, each taking the oldest one still waiting (a picture taken back leaves its job to
// a later one, or to nothing). A job holds the feed by a plain pointer, small enough for the
// queue's block to keep without a heap copy, so that an append allocates nothing; the feed keeps
// itself alive while any of its jobs is posted (a serial queue runs every job it accepted).
struct InputFeed : std::enable_shared_from_this<InputFeed> {
    InputFeed(std::shared_ptr<WriterState> state, std::size_t track, std::size_t capacity, LossSpreading spreading)
        : state(std::move(state)), track(track), pending(capacity, spreading)
    {
    }

    const std::shared_ptr<WriterState> state;
    const std::size_t track;
    PendingSamples pending;

    // Posts a job for one queued sample; false when the writer's queue refuses it (closed).
    bool post()
    {
        {
            std::lock_guard lock(mutex);
            if (jobs++ == 0)
                self = shared_from_this();
        }
        InputFeed* feed = this;
        if (state->queue->async([feed] { feed->run(); }))
            return true;
        release();
        return false;
    }

private:
    void run()
    {
        if (auto next = pending.take()) {
            if (auto* muxer = state->muxerOnQueue(); muxer && state->isWriting()) {
                const auto started = std::chrono::steady_clock::now();
                auto result = muxer->append(track, *next);
                state->waits.job.note(std::chrono::steady_clock::now() - started, state->waits.now());
                state->waits.jobs.fetch_add(1, std::memory_order_relaxed);
                if (!result)
                    state->failWriting(result.error());
            }
        }
        release();
    }
    // A job is done (or was refused). The last one lets go of the feed, which may end it here.
    void release()
    {
        std::shared_ptr<InputFeed> last;
        {
            std::lock_guard lock(mutex);
            if (--jobs == 0)
                last = std::move(self);
        }
    }

    std::mutex mutex; // guards the two below
    std::size_t jobs = 0;
    std::shared_ptr<InputFeed> self; // while jobs > 0
};

} // namespace detail

namespace {

using detail::WriterError;

// Queue lengths: a real-time caller finds an input "not ready" once its queue is this long and
// holds nothing it would rather take back (see PendingSamples.h). Twelve pictures (0.4 s at 30 per
// second) carry a writer over its start, when the encoder's first pictures cost several times a
// later one (its memory is touched for the first time), and over a machine that stands still for
// a moment while the camera goes on; past that, the queue thins out its pictures so that a stall of
// up to 1.6 s loses at most three in a row. Sound is never taken back, and a buffer of it is small:
// 96 buffers (about two seconds of a microphone's sound) outlast any stall the pictures survive.
constexpr std::size_t kRealTimeVideoQueue = 12;
constexpr std::size_t kRealTimeAudioQueue = 96;
constexpr std::size_t kOfflineVideoQueue = 8;
constexpr std::size_t kOfflineAudioQueue = 64;

std::expected<detail::TrackConfig, foundation::NSError> trackConfig(const AVAssetWriterInput& input,
    const foundation::Dictionary& outputSettings)
{
    if (input.mediaType() == AVMediaType::video) {
        auto settings = detail::readVideoSettings(outputSettings);
        if (!settings)
            return std::unexpected(settings.error());
        return detail::VideoTrackConfig{*settings, input.transform()};
    }
    auto settings = detail::readAudioSettings(outputSettings);
    if (!settings)
        return std::unexpected(settings.error());
    return detail::AudioTrackConfig{*settings};
}

} // namespace

// MARK: - Inputs

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::create(AVMediaType mediaType, foundation::Dictionary outputSettings)
{
    return std::shared_ptr<AVAssetWriterInput>(new AVAssetWriterInput(mediaType, std::move(outputSettings)));
}

AVAssetWriterInput::AVAssetWriterInput(AVMediaType mediaType, foundation::Dictionary outputSettings)
    : m_mediaType(mediaType), m_outputSettings(std::move(outputSettings))
{
}

void AVAssetWriterInput::setExpectsMediaDataInRealTime(bool realTime)
{
    std::lock_guard lock(m_mutex);
    m_realTime = realTime;
}

CGAffineTransform AVAssetWriterInput::transform() const
{
    std::lock_guard lock(m_mutex);
    return m_transform;
}

void AVAssetWriterInput::setTransform(CGAffineTransform transform)
{
    std::lock_guard lock(m_mutex);
    m_transform = transform;
}

bool AVAssetWriterInput::attach(std::shared_ptr<detail::WriterState> state, std::size_t track)
{
    std::lock_guard lock(m_mutex);
    if (m_state)
        return false;
    m_state = std::move(state);
    m_track = track;
    return true;
}

bool AVAssetWriterInput::isAttached() const
{
    std::lock_guard lock(m_mutex);
    return m_state != nullptr;
}

std::size_t AVAssetWriterInput::capacity() const
{
    if (m_mediaType == AVMediaType::video)
        return m_realTime ? kRealTimeVideoQueue : kOfflineVideoQueue;
    return m_realTime ? kRealTimeAudioQueue : kOfflineAudioQueue;
}

std::shared_ptr<detail::InputFeed> AVAssetWriterInput::feed()
{
    if (!m_feed) {
        const bool video = m_mediaType == AVMediaType::video;
        m_feed = std::make_shared<detail::InputFeed>(m_state, m_track, capacity(),
            video && m_realTime ? detail::LossSpreading::spread : detail::LossSpreading::refuseNewest);
    }
    return m_feed;
}

bool AVAssetWriterInput::isReadyForMoreMediaData() const
{
    // The state, once attached, stays for the input's lifetime.
    const detail::WriterState* state = nullptr;
    std::shared_ptr<detail::InputFeed> feed;
    coremedia::CMTime last;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state || m_finished)
            return false;
        state = m_state.get();
        feed = m_feed;
        last = m_lastTime;
    }
    if (!state->acceptsSamples())
        return false;
    if (!feed || feed->pending.wouldOffer() != detail::PendingSamples::Offer::refused)
        return true;
    // The caller's sample comes after the last one taken.
    noteRefused(last);
    return false;
}

void AVAssetWriterInput::noteRefused(coremedia::CMTime time) const
{
    // A real-time caller drops the sample turned away; any other waits for room and loses nothing.
    std::shared_ptr<detail::WriterState> state;
    {
        std::lock_guard lock(m_mutex);
        if (!m_realTime)
            return;
        state = m_state;
    }
    if (state)
        state->noteRefused(m_mediaType == AVMediaType::video, state->movieMicroseconds(time));
}

bool AVAssetWriterInput::append(const coremedia::CMSampleBufferRef& sample)
{
    if (!sample)
        return false;
    bool isVideo = m_mediaType == AVMediaType::video;
    if (sample->mediaType() != (isVideo ? coremedia::kCMMediaType_Video : coremedia::kCMMediaType_Audio))
        return false;
    coremedia::CMTime time = sample->presentationTimeStamp();
    if (!time.isNumeric())
        return false;
    const detail::WriterState* state = nullptr;
    {
        std::lock_guard lock(m_mutex);
        state = m_state.get();
    }
    if (!state)
        return false;
    {
        std::lock_guard lock(state->mutex);
        if (!state->sessionStarted)
            return false;
    }
    // What the encoder needs, held on to, so that the caller may invalidate its buffer once this
    // returns.
    auto queued = detail::QueuedSample::of(*sample);
    if (!queued)
        return false;
    std::shared_ptr<detail::InputFeed> feed;
    detail::QueuedSample takenBack; // let go of here, with no lock held
    auto offered = detail::PendingSamples::Offer::refused;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || (m_lastTime.isValid() && time <= m_lastTime) || !state->acceptsSamples())
            return false;
        feed = this->feed();
        offered = feed->pending.offer(std::move(*queued), &takenBack);
        if (offered != detail::PendingSamples::Offer::refused)
            m_lastTime = time;
    }
    if (offered == detail::PendingSamples::Offer::refused) {
        noteRefused(time);
        return false;
    }
    if (offered == detail::PendingSamples::Offer::queuedInPlaceOfEarlier)
        noteRefused(takenBack.presentationTime);
    // The movie's time is read (under the state's lock) only for a new deepest queue.
    if (const auto depth = std::int64_t(feed->pending.size());
        isVideo && depth > state->waits.deepestQueue.pictures.load(std::memory_order_relaxed))
        state->waits.deepestQueue.note(depth, state->movieMicroseconds(time));
    return feed->post();
}

// MARK: - Writer

std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> AVAssetWriter::create(const foundation::URL& outputURL,
    const std::string& fileType)
{
    if (fileType != AVFileTypeQuickTimeMovie)
        return std::unexpected(WriterError::operation("Only QuickTime movies can be written.").toNSError());
    if (!outputURL.isFileURL())
        return std::unexpected(WriterError::operation("The output URL is not a file URL: " + outputURL.absoluteString()).toNSError());
    std::filesystem::path path = outputURL.path();
    std::error_code ec;
    if (path.filename().empty() || !std::filesystem::is_directory(path.parent_path(), ec))
        return std::unexpected(WriterError::operation("The folder of the output file does not exist: " + path.string()).toNSError());
    return std::shared_ptr<AVAssetWriter>(new AVAssetWriter(outputURL, path.string(), -1));
}

std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> AVAssetWriter::create(const foundation::URL& outputURL, int file,
    const std::string& fileType)
{
    if (fileType != AVFileTypeQuickTimeMovie)
        return std::unexpected(WriterError::operation("Only QuickTime movies can be written.").toNSError());
    const std::string path = outputURL.isFileURL() ? outputURL.path() : outputURL.absoluteString();
    struct stat info {};
    const int flags = file >= 0 ? ::fcntl(file, F_GETFL) : -1;
    if (flags < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || (flags & O_ACCMODE) == O_RDONLY)
        return std::unexpected(WriterError::operation("The movie file " + path + " is not a file open for writing.").toNSError());
    const int duplicate = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return std::unexpected(WriterError::file("Could not take the movie file " + path, errno).toNSError());
    return std::shared_ptr<AVAssetWriter>(new AVAssetWriter(outputURL, path, duplicate));
}

AVAssetWriter::AVAssetWriter(foundation::URL url, std::string path, int file)
    : m_url(std::move(url)), m_path(std::move(path)), m_file(file), m_state(std::make_shared<detail::WriterState>())
{
    m_state->name = std::filesystem::path(m_path).filename().string();
}

AVAssetWriter::~AVAssetWriter()
{
    // What is queued is still written; the unfinished movie keeps its fragments. On the writer's
    // own queue (a completion let go of the last reference) the queue finishes by itself.
    m_state->queue->close();
    m_state->closeFile();
    if (m_file >= 0)
        ::close(m_file);
}

const std::shared_ptr<foundation::DispatchQueue>& AVAssetWriter::queue() const
{
    return m_state->queue;
}

AVAssetWriterStatus AVAssetWriter::status() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

std::optional<foundation::NSError> AVAssetWriter::error() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

AVAssetWriterWaits AVAssetWriter::waits() const
{
    return m_state->snapshotWaits();
}

void AVAssetWriter::setMetadata(std::vector<AVMetadataItem> metadata)
{
    std::lock_guard lock(m_mutex);
    m_metadata = std::move(metadata);
}

std::vector<std::shared_ptr<AVAssetWriterInput>> AVAssetWriter::inputs() const
{
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

NSKeyValueObservation AVAssetWriter::observeStatus(std::function<void(const AVAssetWriterStatus&)> observer)
{
    return m_state->statusObservers.observe(std::move(observer));
}

std::optional<foundation::NSError> AVAssetWriter::addRefusal(const AVAssetWriterInput& input) const
{
    if (status() != AVAssetWriterStatus::unknown)
        return WriterError::operation("Inputs cannot be added once the writer has started.").toNSError();
    if (input.isAttached())
        return WriterError::operation("The input belongs to a writer already.").toNSError();
    if (auto config = trackConfig(input, input.m_outputSettings); !config)
        return config.error();
    return std::nullopt;
}

bool AVAssetWriter::add(const std::shared_ptr<AVAssetWriterInput>& input)
{
    if (!input || !trackConfig(*input, input->m_outputSettings))
        return false;
    // Under the configuration lock, so that startWriting either sees the input or refuses it.
    std::lock_guard lock(m_mutex);
    if (status() != AVAssetWriterStatus::unknown || !input->attach(m_state, m_inputs.size()))
        return false;
    m_inputs.push_back(input);
    return true;
}

bool AVAssetWriter::startWriting()
{
    std::optional<foundation::NSError> failure;
    {
        std::lock_guard lock(m_mutex);
        if (status() != AVAssetWriterStatus::unknown)
            return false;
        std::vector<detail::TrackConfig> tracks;
        for (const auto& input : m_inputs) {
            auto config = trackConfig(*input, input->m_outputSettings);
            if (!config) {
                failure = config.error();
                break;
            }
            tracks.push_back(std::move(*config));
        }
        if (!failure && tracks.empty())
            failure = WriterError::operation("The writer has no inputs.").toNSError();
        int fd = -1;
        if (!failure && m_file >= 0) {
            // The file given, by its descriptor: its name may be gone or another file's by now.
            fd = std::exchange(m_file, -1);
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                failure = WriterError::file("Could not empty the movie file " + m_path, errno).toNSError();
                ::close(std::exchange(fd, -1));
            }
        } else if (!failure) {
            fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                failure = WriterError::file("Could not open the movie file " + m_path, errno).toNSError();
        }
        if (!failure) {
            // Posted under the status lock, so that a finish or a session start from another
            // thread that sees "writing" is queued after the muxer is opened.
            std::lock_guard stateLock(m_state->mutex);
            m_state->status = AVAssetWriterStatus::writing;
            m_state->queue->async([state = m_state, fd, tracks = std::move(tracks), metadata = m_metadata] {
                state->fd = fd;
                auto muxer = detail::MovieMuxer::open(fd, tracks, metadata, state->sharedWaits);
                if (!muxer) {
                    state->fail(muxer.error());
                    return;
                }
                state->muxer = std::move(*muxer);
            });
        }
    }
    if (failure) {
        m_state->fail(std::move(*failure));
        return false;
    }
    return true;
}

void AVAssetWriter::startSession(coremedia::CMTime sourceTime)
{
    // Posted under the status lock, so that an append that sees the session started is queued
    // after it.
    std::lock_guard lock(m_state->mutex);
    if (m_state->status != AVAssetWriterStatus::writing || m_state->sessionStarted || !sourceTime.isNumeric())
        return;
    m_state->sessionStarted = true;
    m_state->sessionStart = sourceTime;
    m_state->queue->async([state = m_state, sourceTime] {
        if (auto* muxer = state->muxerOnQueue())
            muxer->setSessionStart(sourceTime);
    });
}

const std::shared_ptr<foundation::DispatchQueue>& AVAssetWriter::preparationQueue()
{
    // At the writers' own priority: it prepares what they would otherwise open while recording.
    static const foundation::NoDestructor<std::shared_ptr<foundation::DispatchQueue>> queue(
        foundation::DispatchQueue::create("Encoder preparation", foundation::QualityOfService::default_));
    return *queue;
}

namespace {

// Preparations posted and not yet ended.
std::atomic<std::int64_t> preparationsUnderWay{0};

} // namespace

bool AVAssetWriter::prepareEncoders(const foundation::Dictionary& videoSettings,
    const std::optional<foundation::Dictionary>& audioSettings, std::size_t count)
{
    auto video = detail::readVideoSettings(videoSettings);
    if (!video)
        return false;
    std::optional<detail::AudioEncoderSettings> audio;
    if (audioSettings) {
        auto read = detail::readAudioSettings(*audioSettings);
        if (!read)
            return false;
        audio = *read;
    }
    preparationsUnderWay.fetch_add(1);
    const bool posted = preparationQueue()->async([video = *video, audio, count, round = detail::MovieMuxer::preparationRound()] {
        if (auto prepared = detail::MovieMuxer::prepareEncoders(video, audio, count, round); !prepared)
            foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::error,
                "Could not prepare the movie encoders: " + prepared.error().toNSError().localizedDescription());
        preparationsUnderWay.fetch_sub(1);
    });
    if (!posted)
        preparationsUnderWay.fetch_sub(1);
    return true;
}

void AVAssetWriter::afterPreparations(const std::shared_ptr<foundation::DispatchQueue>& queue, std::function<void()> block)
{
    // The preparation queue is serial: what is posted behind a preparation runs once it has ended.
    if (preparationsUnderWay.load() == 0 || !preparationQueue()->async([queue, block] { queue->async(block); }))
        queue->async(std::move(block));
}

std::size_t AVAssetWriter::preparedEncoderCount()
{
    return detail::MovieMuxer::preparedEncoderCount();
}

void AVAssetWriter::finishWriting(std::function<void()> completion)
{
    bool write = false;
    {
        std::lock_guard lock(m_state->mutex);
        write = m_state->status == AVAssetWriterStatus::writing && !m_state->finishing;
        m_state->finishing = true;
    }
    auto job = [state = m_state, write, completion = std::move(completion)] {
        auto* muxer = state->muxerOnQueue();
        if (write && muxer && state->isWriting()) {
            if (auto result = muxer->finish())
                state->setStatus(AVAssetWriterStatus::completed);
            else
                state->failWriting(result.error());
        } else if (write && state->isWriting()) {
            state->fail(WriterError::operation("The movie could not be started."));
        }
        // Once, also for a writer that failed before: where it waited tells why.
        if (muxer && !std::exchange(state->waitsLogged, true))
            foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::default_,
                state->name + ": finished; " + state->describeWaits());
        // The file is handed on as the muxer left it: written whole, or cut back after a failure.
        if (muxer)
            muxer->waitForFile();
        // Closed also after a failure: a descriptor given by the caller may carry its lock.
        state->closeFile();
        if (completion)
            completion();
    };
    // The queue refuses work only once closed, which the destructor alone does.
    m_state->queue->async(std::move(job));
}

} // namespace avfoundation
