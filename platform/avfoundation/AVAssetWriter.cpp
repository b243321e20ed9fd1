#include "platform/avfoundation/AVAssetWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/avfoundation/detail/WriterThread.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace avfoundation {

namespace detail {

// What the caller's side and the writer's thread share. `mutex` guards the status fields; the
// muxer and the descriptor belong to the writer's thread once writing has started.
struct WriterState {
    mutable std::mutex mutex;
    AVAssetWriterStatus status = AVAssetWriterStatus::unknown;
    std::optional<foundation::NSError> error;
    bool sessionStarted = false;
    bool finishing = false;

    int fd = -1;
    std::unique_ptr<MovieMuxer> muxer;

    ~WriterState() { closeFile(); }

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
    }
    void closeFile()
    {
        muxer.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

} // namespace detail

namespace {

constexpr const char* kErrorDomain = "AVFoundationErrorDomain";
constexpr long kUnknownError = -11800;

// Queue lengths: a real-time caller finds an input "not ready" after this many queued samples.
// Twelve pictures (0.4 s at 30 per second) carry a writer over its start, when the encoder's first
// pictures cost several times a later one (its memory is touched for the first time), and over a
// machine that stands still for a moment while the camera goes on.
constexpr std::size_t kRealTimeVideoQueue = 12;
constexpr std::size_t kRealTimeAudioQueue = 24;
constexpr std::size_t kOfflineVideoQueue = 8;
constexpr std::size_t kOfflineAudioQueue = 64;

foundation::NSError writerError(const std::string& message)
{
    return foundation::NSError::withDescription(kErrorDomain, kUnknownError, message);
}

std::expected<detail::TrackConfig, foundation::NSError> trackConfig(const AVAssetWriterInput& input)
{
    if (input.mediaType() == AVMediaType::video) {
        auto settings = detail::readVideoSettings(input.outputSettings());
        if (!settings)
            return std::unexpected(settings.error());
        return detail::VideoTrackConfig{*settings, input.transform()};
    }
    auto settings = detail::readAudioSettings(input.outputSettings());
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

std::size_t AVAssetWriterInput::capacity() const
{
    if (m_mediaType == AVMediaType::video)
        return m_realTime ? kRealTimeVideoQueue : kOfflineVideoQueue;
    return m_realTime ? kRealTimeAudioQueue : kOfflineAudioQueue;
}

bool AVAssetWriterInput::isReadyForMoreMediaData() const
{
    if (!m_state || !m_state->acceptsSamples())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
    }
    return static_cast<std::size_t>(m_pending->load()) < capacity();
}

bool AVAssetWriterInput::append(const coremedia::CMSampleBufferRef& sample)
{
    if (!sample || !m_state)
        return false;
    bool isVideo = m_mediaType == AVMediaType::video;
    if (sample->mediaType() != (isVideo ? coremedia::kCMMediaType_Video : coremedia::kCMMediaType_Audio))
        return false;
    coremedia::CMTime time = sample->presentationTimeStamp();
    if (!time.isNumeric())
        return false;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->sessionStarted)
            return false;
    }
    // A copy of our own, so that the caller may invalidate its buffer once this returns.
    auto copy = sample->copyWithNewTiming(sample->sampleTimingInfoArray());
    if (!copy)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || (m_lastTime.isValid() && time <= m_lastTime))
            return false;
        if (!m_state->acceptsSamples() || static_cast<std::size_t>(m_pending->load()) >= capacity())
            return false;
        m_lastTime = time;
        m_pending->fetch_add(1);
    }
    bool posted = m_thread->post([state = m_state, track = m_track, buffer = std::move(*copy), pending = m_pending] {
        if (state->muxer && state->isWriting()) {
            if (auto result = state->muxer->append(track, *buffer); !result)
                state->fail(result.error());
        }
        pending->fetch_sub(1);
    });
    if (!posted)
        m_pending->fetch_sub(1);
    return posted;
}

void AVAssetWriterInput::markAsFinished()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

// MARK: - Writer

std::expected<std::shared_ptr<AVAssetWriter>, foundation::NSError> AVAssetWriter::create(const foundation::URL& outputURL,
    const std::string& fileType)
{
    if (fileType != AVFileTypeQuickTimeMovie)
        return std::unexpected(writerError("Only QuickTime movies can be written."));
    if (!outputURL.isFileURL())
        return std::unexpected(writerError("The output URL is not a file URL: " + outputURL.absoluteString()));
    std::filesystem::path path = outputURL.path();
    std::error_code ec;
    if (path.filename().empty() || !std::filesystem::is_directory(path.parent_path(), ec))
        return std::unexpected(writerError("The folder of the output file does not exist: " + path.string()));
    return std::shared_ptr<AVAssetWriter>(new AVAssetWriter(outputURL, path.string()));
}

AVAssetWriter::AVAssetWriter(foundation::URL url, std::string path)
    : m_url(std::move(url))
    , m_path(std::move(path))
    , m_state(std::make_shared<detail::WriterState>())
    , m_thread(std::make_shared<detail::WriterThread>("AVAssetWriter"))
{
}

AVAssetWriter::~AVAssetWriter()
{
    // What is queued is still written; the unfinished movie keeps its fragments.
    m_thread->stop();
    m_state->closeFile();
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

bool AVAssetWriter::canAdd(const AVAssetWriterInput& input) const
{
    if (status() != AVAssetWriterStatus::unknown || input.m_state)
        return false;
    return trackConfig(input).has_value();
}

bool AVAssetWriter::add(const std::shared_ptr<AVAssetWriterInput>& input)
{
    if (!input || !canAdd(*input))
        return false;
    input->m_state = m_state;
    input->m_thread = m_thread;
    input->m_track = m_inputs.size();
    m_inputs.push_back(input);
    return true;
}

bool AVAssetWriter::startWriting()
{
    std::vector<detail::TrackConfig> tracks;
    for (const auto& input : m_inputs) {
        auto config = trackConfig(*input);
        if (!config) {
            m_state->fail(config.error());
            return false;
        }
        tracks.push_back(std::move(*config));
    }
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status != AVAssetWriterStatus::unknown)
            return false;
    }
    if (tracks.empty()) {
        m_state->fail(writerError("The writer has no inputs."));
        return false;
    }
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int code = errno;
        m_state->fail(foundation::NSError::withDescription("NSPOSIXErrorDomain", code,
            "Could not open the movie file " + m_path + ": " + std::strerror(code)));
        return false;
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->status = AVAssetWriterStatus::writing;
    }
    m_thread->post([state = m_state, fd, tracks = std::move(tracks), metadata = m_metadata] {
        state->fd = fd;
        auto muxer = detail::MovieMuxer::open(fd, tracks, metadata);
        if (!muxer) {
            state->fail(muxer.error());
            return;
        }
        state->muxer = std::move(*muxer);
    });
    return true;
}

void AVAssetWriter::startSession(coremedia::CMTime sourceTime)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status != AVAssetWriterStatus::writing || m_state->sessionStarted || !sourceTime.isNumeric())
            return;
        m_state->sessionStarted = true;
    }
    m_thread->post([state = m_state, sourceTime] {
        if (state->muxer)
            state->muxer->setSessionStart(sourceTime);
    });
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
        if (write && state->muxer && state->isWriting()) {
            auto result = state->muxer->finish();
            if (result) {
                std::lock_guard lock(state->mutex);
                state->status = AVAssetWriterStatus::completed;
            } else {
                state->fail(result.error());
            }
        } else if (write && state->isWriting()) {
            state->fail(writerError("The movie could not be started."));
        }
        if (write)
            state->closeFile();
        if (completion)
            completion();
    };
    if (!m_thread->post(job))
        job();
}

} // namespace avfoundation
