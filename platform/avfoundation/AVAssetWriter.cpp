#include "platform/avfoundation/AVAssetWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/avfoundation/detail/PendingSamples.h"
#include "platform/avfoundation/detail/WriterError.h"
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
    bool finishing = false;

    int fd = -1;
    std::unique_ptr<MovieMuxer> muxer;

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
                if (auto result = muxer->append(track, *next); !result)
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
    {
        std::lock_guard lock(m_mutex);
        if (!m_state || m_finished)
            return false;
        state = m_state.get();
        feed = m_feed;
    }
    if (!state->acceptsSamples())
        return false;
    return !feed || feed->pending.wouldOffer() != detail::PendingSamples::Offer::refused;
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
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || (m_lastTime.isValid() && time <= m_lastTime) || !state->acceptsSamples())
            return false;
        feed = this->feed();
        if (feed->pending.offer(std::move(*queued), &takenBack) == detail::PendingSamples::Offer::refused)
            return false;
        m_lastTime = time;
    }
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
                auto muxer = detail::MovieMuxer::open(fd, tracks, metadata);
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
    preparationQueue()->async([video = *video, audio, count, round = detail::MovieMuxer::preparationRound()] {
        if (auto prepared = detail::MovieMuxer::prepareEncoders(video, audio, count, round); !prepared)
            foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::error,
                "Could not prepare the movie encoders: " + prepared.error().toNSError().localizedDescription());
    });
    return true;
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
        // Closed also after a failure: a descriptor given by the caller may carry its lock.
        state->closeFile();
        if (completion)
            completion();
    };
    // The queue refuses work only once closed, which the destructor alone does.
    m_state->queue->async(std::move(job));
}

} // namespace avfoundation
