// bivista-record: records through the whole engine in real time, as the application does, and
// tells what happened to every frame.
//
//   bivista-record [--seconds N] [--outputs composite,back,front] [--profile FILE]
//
// Installs the device profile (the embedded default unless --profile names one), configures the
// capture session with the CameraManager (the leftover recovery included), starts it, records for
// N seconds (5 by default) with the enabled outputs (the stored settings, or --outputs for this
// run only), stops, waits for every movie to be finished and saved into the user's videos folder
// and for the photo library to have nothing left to do, and prints as its last line one JSON
// object:
//
//   {"delivered": {"back": N, "front": N}, "composed": N, "written": {"composite": N, ...},
//    "dropped": N, "driftCorrections": N, "saved": [paths], "movies": [...], "errors": [...],
//    "discardedLate": {...}, "longestCameraPause": S, "cameraPausesOver100ms": N}
//
// "written" counts the pictures in each finished movie (read back with libavformat before the
// movie is moved into the library); "dropped" counts the back-camera frames of the recording that
// did not reach a movie, over every recorded output: discarded late at the capture output,
// lost in the pipeline or refused by a writer. "movies" gives each movie's expected and written
// pictures, how many pictures the composer handed to its writer (the rest of the expected ones
// were lost before it), the first few times (seconds into the movie) of frames lost before the
// writer and refused by it, the length of its part of the recording, and where its video and
// audio tracks end. "discardedLate" counts the back frames dropped as late at the capture output
// and at the Composer; "longestCameraPause" and "cameraPausesOver100ms" tell how long the camera,
// paced by a thread of its own, stood still (only a machine that stops every thread does that).
// Honours BIVISTA_HOME like everything else.
// Exit status: 0 when the run completed (whatever it counted), 1 when the session could not be
// set up or the movies were not saved in time, 2 for a usage error.

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Bivista_Pro/engine/OrientationManager.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace fs = std::filesystem;
using namespace bivista;

namespace {

const char* outputName(MediaOutput output)
{
    switch (output) {
    case MediaOutput::composite:
        return "composite";
    case MediaOutput::back:
        return "back";
    case MediaOutput::front:
        return "front";
    }
    return "?";
}

struct Options {
    double seconds = 5;
    std::optional<std::vector<MediaOutput>> outputs;
    std::optional<fs::path> profile;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "bivista-record: %s\nusage: bivista-record [--seconds N] [--outputs composite,back,front] [--profile FILE]\n",
        problem.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--seconds") {
            std::string text = value();
            char* end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            if (!end || *end || !(seconds > 0) || seconds > 3600)
                usage("--seconds wants a number of seconds from above 0 to 3600, not \"" + text + "\"");
            options.seconds = seconds;
        } else if (arg == "--outputs") {
            std::string text = value();
            std::vector<MediaOutput> outputs;
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t comma = text.find(',', start);
                std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (name == "composite")
                    outputs.push_back(MediaOutput::composite);
                else if (name == "back")
                    outputs.push_back(MediaOutput::back);
                else if (name == "front")
                    outputs.push_back(MediaOutput::front);
                else if (!name.empty())
                    usage("unknown output \"" + name + "\" (composite, back, front)");
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            options.outputs = outputs;
        } else if (arg == "--profile") {
            options.profile = value();
        } else {
            usage("unknown argument \"" + arg + "\"");
        }
    }
    return options;
}

// What the libavformat read-back says of one finished movie.
struct Movie {
    MediaOutput output = MediaOutput::composite;
    std::int64_t frames = 0;
    double videoEnd = -1;
    double audioEnd = -1;
    std::int64_t expectedFrames = 0;
    double recordedSeconds = 0; // from the first picture handed to its writer to the end of the last
    std::vector<double> pictureTimes; // in the movie's time
};

Movie probe(const fs::path& path)
{
    Movie movie;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return movie;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            double tb = av_q2d(format->streams[packet->stream_index]->time_base);
            double end = packet->pts == AV_NOPTS_VALUE ? 0 : double(packet->pts + packet->duration) * tb;
            if (packet->stream_index == video) {
                ++movie.frames;
                if (packet->pts != AV_NOPTS_VALUE)
                    movie.pictureTimes.push_back(double(packet->pts) * tb);
                movie.videoEnd = std::max(movie.videoEnd, end);
            } else if (packet->stream_index == audio) {
                movie.audioEnd = std::max(movie.audioEnd, end);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return movie;
}

// The application's composer, watched: the back camera's frames as the capture output offers
// them, the pictures handed to each writer, and each finished movie read back before it is saved.
class WatchedComposer : public Composer {
public:
    WatchedComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}

    std::mutex mutex;
    std::vector<double> backFrames;                    // presentation times, delivered or discarded late
    std::map<MediaOutput, std::vector<double>> writes; // presentation times handed to each writer
    std::map<std::string, MediaOutput> files;          // temporary movie → output
    std::vector<Movie> movies;
    std::atomic<int> moviesExpected{-1};
    std::atomic<int> savesStarted{0};

    void captureOutput(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& sample,
        const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override
    {
        noteBackFrame(output, sample);
        Composer::captureOutput(output, sample, connection);
    }
    void didDrop(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& sample,
        const std::shared_ptr<avfoundation::AVCaptureConnection>& connection) override
    {
        noteBackFrame(output, sample);
        Composer::didDrop(output, sample, connection);
    }

    void stopRecording() override
    {
        int started = 0;
        if (const auto& recorder = movieRecorder()) {
            std::lock_guard lock(mutex);
            for (const auto& [output, movie] : recorder->recorders()) {
                auto writer = movie->assetWriter();
                if (!writer)
                    continue;
                files[writer->outputURL().path()] = output;
                started += writer->status() != avfoundation::AVAssetWriterStatus::unknown;
            }
        }
        moviesExpected = started;
        Composer::stopRecording();
    }

    void saveVideo(const foundation::URL& url, std::optional<corelocation::CLLocation> location) override
    {
        Movie movie = probe(url.path());
        {
            std::lock_guard lock(mutex);
            auto it = files.find(url.path());
            if (it != files.end())
                movie.output = it->second;
            movies.push_back(movie);
        }
        ++savesStarted;
        Composer::saveVideo(url, std::move(location));
    }

protected:
    void writeVideo(const coremedia::CMSampleBufferRef& sample, MediaOutput output) override
    {
        if (sample && movieRecorder() && movieRecorder()->recorders().contains(output)) {
            std::lock_guard lock(mutex);
            writes[output].push_back(sample->presentationTimeStamp().seconds());
        }
        Composer::writeVideo(sample, output);
    }

private:
    void noteBackFrame(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& sample)
    {
        if (!sample || output != backCameraVideoDataOutput())
            return;
        std::lock_guard lock(mutex);
        backFrames.push_back(sample->presentationTimeStamp().seconds());
    }
};

// The user's library, with every answer counted.
class CountingLibrary : public verorere::PhotoLibraryManager {
public:
    explicit CountingLibrary(std::shared_ptr<std::atomic<int>> answers) : m_answers(std::move(answers)) {}
    void saveVideos(std::vector<foundation::URL> urls, photos::PHAssetResourceType type, std::optional<corelocation::CLLocation> location,
        Completion completion) override
    {
        PhotoLibraryManager::saveVideos(std::move(urls), type, std::move(location),
            [answers = m_answers, completion = std::move(completion)](Result result) {
                if (completion)
                    completion(result);
                ++*answers;
            });
    }

private:
    std::shared_ptr<std::atomic<int>> m_answers;
};

class CountingPreview : public ComposerDelegate {
public:
    std::atomic<std::uint64_t> pictures{0};
    void didUpdateCompositeFrame(const CIImage&) override { ++pictures; }
};

std::set<fs::path> filesIn(const fs::path& folder)
{
    std::set<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files.insert(it->path());
    return files;
}

// Turns the main loop (the preview arrives there) until the condition holds or time is up.
bool runMainUntil(const std::function<bool()>& condition, double seconds)
{
    return foundation::RunLoop::main().runUntil(condition, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);

    if (options.profile) {
        auto profile = avfoundation::DeviceProfile::load(*options.profile);
        if (!profile) {
            std::fprintf(stderr, "bivista-record: %s\n", profile.error().localizedDescription().c_str());
            return 2;
        }
        avfoundation::DeviceProfile::install(std::move(*profile));
    } else {
        avfoundation::DeviceProfile::install(avfoundation::DeviceProfile::embeddedDefault());
    }

    // The outputs of this run; the stored choice is put back at the end.
    App& app = App::shared();
    const bool savedComposite = app.enableSaveComposite(), savedBack = app.enableSaveBackCamera(),
               savedFront = app.enableSaveFrontCamera();
    if (options.outputs) {
        auto has = [&](MediaOutput o) { return std::find(options.outputs->begin(), options.outputs->end(), o) != options.outputs->end(); };
        app.setEnableSaveComposite(has(MediaOutput::composite));
        app.setEnableSaveBackCamera(has(MediaOutput::back));
        app.setEnableSaveFrontCamera(has(MediaOutput::front));
    }
    const std::vector<MediaOutput> outputs = app.enabledOutputs();
    auto restoreOutputs = [&] {
        app.setEnableSaveComposite(savedComposite);
        app.setEnableSaveBackCamera(savedBack);
        app.setEnableSaveFrontCamera(savedFront);
    };

    std::mutex errorsMutex;
    std::vector<std::string> errors;
    auto errorToken = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(kAppHasErrorNotification), [&](const foundation::Notification& n) {
            std::lock_guard lock(errorsMutex);
            auto* error = n.value<foundation::NSError>(std::string(kAppErrorKey));
            errors.push_back(error ? error->localizedDescription() : "unknown error");
        });

    const fs::path videos = photos::PHPhotoLibrary::userFolders().videos;
    const auto before = filesIn(videos);

    auto context = std::make_shared<coreimage::CIContext>();
    auto layout = std::make_shared<LayoutManager>(foundation::UserDefaults::standard());
    OrientationManager orientation;
    std::shared_ptr<WatchedComposer> composer;
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto camera = CameraManager::create(context, layout, orientation,
        [&](std::shared_ptr<coreimage::CIContext> c, std::shared_ptr<const LayoutManager> l, std::shared_ptr<const SavingSettings> s) {
            composer = std::make_shared<WatchedComposer>(std::move(c), std::move(l), std::move(s));
            return composer;
        });
    composer->setPhotoLibraryFactory([answers] { return std::make_shared<CountingLibrary>(answers); });
    auto preview = std::make_shared<CountingPreview>();
    composer->setDelegate(preview);

    // Set-up as the application does it, then the session runs.
    std::atomic<bool> configured{false};
    std::optional<CameraError> setupError;
    camera->configureSession([&](std::optional<CameraError> error) {
        setupError = error;
        configured = true;
    });
    runMainUntil([&] { return configured.load(); }, 30);
    if (!configured || setupError) {
        std::fprintf(stderr, "bivista-record: the capture session could not be set up: %s\n",
            setupError ? errorText(*setupError).c_str() : "no answer");
        restoreOutputs();
        return 1;
    }
    camera->startRunning();
    // Wait for both cameras before recording, as a person waits for the preview.
    if (!runMainUntil([&] { return preview->pictures.load() > 0; }, 10))
        std::fprintf(stderr, "bivista-record: no preview picture after 10 s; recording anyway\n");

    camera->startRecording();
    runMainUntil([] { return false; }, options.seconds);
    camera->stopRecording();

    // Every movie finished and saved (or failed, which is posted), then nothing left in the library.
    auto errorCount = [&] {
        std::lock_guard lock(errorsMutex);
        return static_cast<int>(errors.size());
    };
    const bool saved = runMainUntil(
        [&] {
            int expected = composer->moviesExpected.load();
            return expected >= 0 && composer->savesStarted.load() + errorCount() >= expected
                && answers->load() >= composer->savesStarted.load();
        },
        120);
    // Movies left by an earlier, interrupted run are saved a few seconds after the set-up.
    if (camera->leftoverRecoveryDone().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        std::fprintf(stderr, "bivista-record: the leftover movies were not all handled within 60 s\n");
    photos::PHPhotoLibrary::shared()->queue()->sync([] {});
    camera->stopRunning();
    camera->sessionQueue()->sync([] {});
    composer->queue()->sync([] {});
    restoreOutputs();

    // The summary.
    nlohmann::json report;
    report["delivered"] = {{"back", camera->backCameraVideoDataOutput()->deliveredCount()},
        {"front", camera->frontCameraVideoDataOutput()->deliveredCount()}};
    report["composed"] = preview->pictures.load();
    nlohmann::json written = nlohmann::json::object();
    nlohmann::json movies = nlohmann::json::array();
    std::int64_t dropped = 0;
    {
        std::lock_guard lock(composer->mutex);
        // The camera's frame spacing: the median distance between its frames.
        double frameDuration = 1.0 / 30;
        if (composer->backFrames.size() > 2) {
            std::vector<double> sorted = composer->backFrames, gaps;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 1; i < sorted.size(); ++i)
                gaps.push_back(sorted[i] - sorted[i - 1]);
            std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
            frameDuration = gaps[gaps.size() / 2];
            // The camera is paced by a thread of its own: a long pause between two of its frames
            // means the whole machine stood still (a virtual machine's host, say), which no
            // buffering of ours can tell from a slow program.
            report["longestCameraPause"] = std::round(*std::max_element(gaps.begin(), gaps.end()) * 1000) / 1000;
            report["cameraPausesOver100ms"] = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 0.1; });
        }
        for (auto& movie : composer->movies) {
            // The back frames the camera offered between this movie's first and last picture.
            const auto& times = composer->writes[movie.output];
            if (!times.empty()) {
                auto [first, last] = std::minmax_element(times.begin(), times.end());
                movie.expectedFrames = std::count_if(composer->backFrames.begin(), composer->backFrames.end(),
                    [&](double t) { return t >= *first - 1e-6 && t <= *last + 1e-6; });
                movie.recordedSeconds = *last - *first + frameDuration;
            }
            dropped += std::max<std::int64_t>(0, movie.expectedFrames - movie.frames);
            written[outputName(movie.output)] = movie.frames;
            // Where the losses lie, in seconds from the movie's start (the first few of each kind).
            nlohmann::json notHanded = nlohmann::json::array(), refused = nlohmann::json::array();
            if (!times.empty()) {
                const double start = *std::min_element(times.begin(), times.end());
                const double last = *std::max_element(times.begin(), times.end());
                std::vector<double> handed = times, inMovie = movie.pictureTimes;
                std::sort(handed.begin(), handed.end());
                std::sort(inMovie.begin(), inMovie.end());
                auto has = [](const std::vector<double>& sorted, double t) {
                    auto it = std::lower_bound(sorted.begin(), sorted.end(), t - 1e-4);
                    return it != sorted.end() && *it <= t + 1e-4;
                };
                for (double t : composer->backFrames)
                    if (t >= start - 1e-6 && t <= last + 1e-6 && !has(handed, t) && notHanded.size() < 20)
                        notHanded.push_back(std::round((t - start) * 1000) / 1000);
                for (double t : handed)
                    if (!has(inMovie, t - start) && refused.size() < 20)
                        refused.push_back(std::round((t - start) * 1000) / 1000);
            }
            movies.push_back({{"output", outputName(movie.output)}, {"frames", movie.frames}, {"expectedFrames", movie.expectedFrames},
                {"handedToWriter", static_cast<std::int64_t>(times.size())}, {"notHandedAt", notHanded}, {"refusedAt", refused},
                {"recordedSeconds", movie.recordedSeconds}, {"videoEnd", movie.videoEnd}, {"audioEnd", movie.audioEnd}});
        }
        // A recorded output that produced no movie lost all of its frames.
        for (MediaOutput output : outputs) {
            if (written.contains(outputName(output)))
                continue;
            written[outputName(output)] = 0;
            const auto& times = composer->writes[output];
            dropped += static_cast<std::int64_t>(times.size());
        }
    }
    report["written"] = written;
    report["dropped"] = dropped;
    report["driftCorrections"] = composer->driftCorrectionCount();
    report["discardedLate"] = {{"atCapture", camera->backCameraVideoDataOutput()->droppedCount()},
        {"atComposer", composer->lateBackFrameDropCount()}};
    nlohmann::json savedPaths = nlohmann::json::array();
    for (const auto& file : filesIn(videos))
        if (!before.contains(file))
            savedPaths.push_back(file.string());
    report["saved"] = savedPaths;
    report["movies"] = movies;
    {
        std::lock_guard lock(errorsMutex);
        report["errors"] = errors;
    }
    errorToken.remove();
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    if (!saved) {
        std::fprintf(stderr, "bivista-record: the movies were not all saved within 120 s\n");
        return 1;
    }
    return 0;
}
