// bivista-record: records through the whole engine in real time, as the application does, and
// tells what happened to every frame.
//
//   bivista-record [--seconds N] [--outputs composite,back,front] [--profile FILE] [--help]
//
// Uses the device profile named by --profile (which must load), else the one of the
// "deviceProfile" setting (BIVISTA_DEVICEPROFILE; one that cannot be used is logged and the
// embedded default is used). Configures the capture session with the CameraManager (the leftover
// recovery included), starts it, records for N seconds from the first frame written (5 by
// default) with the enabled outputs (the stored settings, or --outputs for this run only: the
// stored choice is never written), stops, waits for every movie it started to be finished and
// saved into the user's videos folder (each counted once), for the leftover recovery and for the
// photo library to have nothing left to do, and prints as its last line one JSON object:
//
//   {"delivered": {"back": N, "front": N}, "composed": N, "written": {"composite": N, ...},
//    "dropped": N, "driftCorrections": N, "saved": [paths], "recovered": [paths], "movies": [...],
//    "errors": [...], "discardedLate": {...}, "longestCameraPause": S, "cameraPausesOver100ms": N}
//
// "saved" names the movies of this run's recording, as the library answered each save (its files
// in the videos folder); "recovered" the movies an earlier, interrupted run left that this run
// saved. Another program saving into the same folder at the same time adds to neither.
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
// Each movie's "writerWaits" tells what its writer waited on (the longest encode, write of the
// movie's data on the writer's queue, write into the file and job of one sample, each with
// "seconds" and "at", seconds into the movie), how many pictures and sound buffers it turned away
// and when the first picture was, the most of the movie that waited for the file at once, and
// "deepestQueue": the most pictures that waited for its encoder at once, and when.
// "errors" holds what the engine posted for the user ("appHasError": a recording refused at its
// start or stopped by a full disk, a movie or a save that failed, a capture session's runtime
// error such as a source that cannot be read or stopped delivering), and each movie of an earlier
// run that the recovery could not save (also written to standard error; it leaves the exit status
// as this run's own recording makes it). Honours BIVISTA_HOME like everything else.
//
// SIGTERM, SIGINT or SIGHUP (the terminal closed; not when started under nohup) stops the
// recording at once; what was recorded is saved as after a normal end. One that comes while the
// program is still starting is kept: the program then records nothing, and ends as after a stop
// (its report, status 0). Other stop signals within a second of the first are the same request
// (a closing terminal sends SIGHUP twice, `timeout` SIGTERM twice); a SIGINT or SIGTERM a second or
// more later ends the program at once (status 128 + the signal), a SIGHUP never.
// SIGXFSZ is ignored: a file-size limit fails the write, which ends the recording as a full disk
// does. SIGPIPE is ignored, and a closed input, output or error is opened on /dev/null first of
// all: a console that is closed, closed by its reader, full or not read never ends or holds the
// recording (every line, the report too, is written by a thread of their own and dropped, counted,
// when the console takes nothing). A report that cannot be written (its write fails, or the console
// takes nothing for a second) is said on standard error; the exit status stays that of the
// recording.
//
// Exit status: 0 when the recording was made and every movie of it saved with no error; 1 when the
// session could not be set up, the recording was refused or cut short by the engine, an error was
// posted or reported, no movie came out, or the saves did not end in time; 2 for a usage error or
// a --profile that cannot be used.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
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
#include "bench/record/RecordObservations.h"
#include "bench/record/RecordOptions.h"
#include "bench/record/StopSignals.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace fs = std::filesystem;
using namespace bivista;
using namespace bivista::record;

namespace {

constexpr double kSetUpSeconds = 30;
constexpr double kFirstPictureSeconds = 10;
constexpr double kSavingSeconds = 120;
constexpr auto kLeftoverWait = std::chrono::seconds(60);

// The writers of one recording, with every movie that the end of the recording will finish
// counted as stopped, and as finished once the Composer has handled its writer's answer.
class WatchedRecorder : public MultiMovieRecorder {
public:
    WatchedRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings,
        avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound, std::shared_ptr<Observations> observations)
        : MultiMovieRecorder(std::move(audioSettings), std::move(videoSettings), transform, outputs, std::move(location), sound)
        , m_observations(std::move(observations))
    {
    }

    void stopRecording(std::function<void(MovieResult)> completion) override
    {
        int started = 0;
        {
            std::lock_guard lock(m_observations->mutex);
            for (const auto& [output, movie] : recorders()) {
                auto writer = movie->assetWriter();
                if (!writer)
                    continue;
                m_observations->files[writer->outputURL().path()] = output;
                m_observations->writers[output] = writer;
                // A writer that never started has no movie and answers nothing.
                started += writer->status() != avfoundation::AVAssetWriterStatus::unknown;
            }
        }
        m_observations->moviesStopped += started;
        MultiMovieRecorder::stopRecording([observations = m_observations, completion = std::move(completion)](MovieResult result) {
            if (completion)
                completion(std::move(result));
            ++observations->moviesFinished;
        });
    }

private:
    std::shared_ptr<Observations> m_observations;
};

// The application's composer, watched: the back camera's frames as the capture output offers
// them, the pictures handed to each writer, and each finished movie read back before it is saved.
class WatchedComposer : public Composer {
public:
    WatchedComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings, std::shared_ptr<Observations> observations)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset)
        , m_observations(std::move(observations))
    {
    }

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

    void saveVideo(HeldMovie held, std::optional<corelocation::CLLocation> location) override
    {
        // Read through the held file: its name may be gone (a cleaner emptied the folder).
        Movie movie = probe("/proc/self/fd/" + std::to_string(held->descriptor()));
        {
            std::lock_guard lock(m_observations->mutex);
            auto it = m_observations->files.find(held->path().string());
            if (it != m_observations->files.end())
                movie.output = it->second;
            m_observations->movies.push_back(movie);
        }
        ++m_observations->savesStarted;
        Composer::saveVideo(std::move(held), std::move(location));
    }

protected:
    void writeVideo(const coremedia::CMSampleBufferRef& sample, MediaOutput output) override
    {
        if (sample && movieRecorder() && movieRecorder()->recorders().contains(output)) {
            std::lock_guard lock(m_observations->mutex);
            m_observations->writes[output].push_back(sample->presentationTimeStamp().seconds());
        }
        Composer::writeVideo(sample, output);
    }

    std::shared_ptr<MultiMovieRecorder> makeMovieRecorder(foundation::Dictionary audioSettings, foundation::Dictionary videoSettings,
        avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound) override
    {
        return std::make_shared<WatchedRecorder>(std::move(audioSettings), std::move(videoSettings), transform, outputs,
            std::move(location), sound, m_observations);
    }

private:
    void noteBackFrame(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const coremedia::CMSampleBufferRef& sample)
    {
        if (!sample || output != backCameraVideoDataOutput())
            return;
        std::lock_guard lock(m_observations->mutex);
        m_observations->backFrames.push_back(sample->presentationTimeStamp().seconds());
    }

    const std::shared_ptr<Observations> m_observations;
};

// The user's library, with every answer counted after the Composer has handled it.
class CountingLibrary : public verorere::PhotoLibraryManager {
public:
    explicit CountingLibrary(std::shared_ptr<Observations> observations) : m_observations(std::move(observations)) {}
    void saveVideos(std::vector<Movie> movies, photos::PHAssetResourceType type, std::optional<corelocation::CLLocation> location,
        Completion completion) override
    {
        PhotoLibraryManager::saveVideos(std::move(movies), type, std::move(location),
            [observations = m_observations, completion = std::move(completion)](Result result) {
                if (result) {
                    std::lock_guard lock(observations->mutex);
                    observations->saved.insert(observations->saved.end(), result->assets.begin(), result->assets.end());
                }
                if (completion)
                    completion(result);
                ++observations->savesAnswered;
            });
    }

private:
    std::shared_ptr<Observations> m_observations;
};

class CountingPreview : public ComposerDelegate {
public:
    std::atomic<std::uint64_t> pictures{0};
    void didUpdateCompositeFrame(const CIImage&) override { ++pictures; }
};

// What the engine and the session report for the user, from any thread.
class ErrorLog {
public:
    void add(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(std::move(text));
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    bool empty() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors.empty();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// Turns the main loop (the preview arrives there) until the condition holds or time is up.
bool runMainUntil(const std::function<bool()>& condition, double seconds)
{
    return foundation::RunLoop::main().runUntil(condition, seconds);
}

// A line of this program's on standard error, in order with the log's lines and never waiting on
// the console.
void say(const std::string& text)
{
    foundation::ConsoleWriter::standardError().write("bivista-record: " + text + "\n");
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& text : texts)
        out += (out.empty() ? "" : "; ") + text;
    return out;
}

int recordOnce(const Options& options, const StopSignals& stop)
{
    App& app = App::shared();
    const std::vector<MediaOutput> outputs = options.outputs ? *options.outputs : app.enabledOutputs();

    ErrorLog errors;
    auto& centre = foundation::NotificationCenter::defaultCenter();
    auto appErrors = centre.addObserver(std::string(kAppHasErrorNotification), [&](const foundation::Notification& n) {
        auto* error = n.value<foundation::NSError>(std::string(kAppErrorKey));
        errors.add(error ? error->localizedDescription() : "unknown error");
    });

    auto observations = std::make_shared<Observations>();
    auto context = std::make_shared<coreimage::CIContext>();
    auto layout = std::make_shared<LayoutManager>(foundation::UserDefaults::standard());
    OrientationManager orientation;
    std::shared_ptr<WatchedComposer> composer;
    auto camera = CameraManager::create(context, layout, orientation,
        [&](std::shared_ptr<coreimage::CIContext> c, std::shared_ptr<const LayoutManager> l, std::shared_ptr<const SavingSettings> s) {
            composer = std::make_shared<WatchedComposer>(std::move(c), std::move(l), std::move(s), observations);
            return composer;
        });
    // The outputs of this run, when given, replace the stored choice for its recordings only.
    composer->setRecordingOutputs(options.outputs);
    composer->setPhotoLibraryFactory([observations] { return std::make_shared<CountingLibrary>(observations); });
    auto preview = std::make_shared<CountingPreview>();
    composer->setDelegate(preview);

    int status = 0;
    auto fail = [&](const std::string& why) {
        say(why);
        status = 1;
    };

    // Set-up as the application does it, then the session runs.
    std::atomic<bool> configured{false};
    std::optional<CameraError> setupError;
    camera->configureSession([&](std::optional<CameraError> error) {
        setupError = error;
        configured = true;
    });
    runMainUntil([&] { return configured.load() || stop.requested(); }, kSetUpSeconds);
    bool recorded = false;
    std::optional<double> endedAfter; // seconds, when the engine ended the recording by itself
    bool refusedAtStart = false;
    if (!configured) {
        if (!stop.requested())
            fail("the capture session could not be set up: no answer within " + std::to_string(int(kSetUpSeconds)) + " s");
    } else if (setupError) {
        fail("the capture session could not be set up: " + errorText(*setupError));
    } else {
        camera->startRunning();
        // Wait for both cameras before recording, as a person waits for the preview; a session
        // that reports an error first is not recorded from.
        if (!runMainUntil([&] { return preview->pictures.load() > 0 || !errors.empty() || stop.requested(); }, kFirstPictureSeconds))
            say("no preview picture after " + std::to_string(int(kFirstPictureSeconds)) + " s; recording anyway");
        if (!errors.empty()) {
            fail("the capture session failed before the recording: " + joined(errors.all()));
        } else if (!stop.requested()) {
            camera->startRecording();
            camera->sessionQueue()->sync([] {}); // the recording flag is set from here on
            const auto started = std::chrono::steady_clock::now();
            // The N seconds count from the movies' first frame, so that a machine that stalls as the
            // recording starts still gets movies of the length asked for.
            auto written = [&] {
                std::lock_guard lock(observations->mutex);
                return !observations->writes.empty();
            };
            runMainUntil([&] { return stop.requested() || !composer->isRecording() || written(); }, kFirstPictureSeconds);
            // The engine ends a recording by itself when it cannot start it or runs out of room.
            runMainUntil([&] { return stop.requested() || !composer->isRecording(); }, options.seconds);
            if (!composer->isRecording() && !stop.requested()) {
                endedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                std::lock_guard lock(observations->mutex);
                refusedAtStart = observations->writes.empty();
            }
            camera->stopRecording();
            recorded = true;
        }
    }

    // The summary, as its last line.
    auto printReport = [&] {
        nlohmann::json report;
        report["delivered"] = {{"back", camera->backCameraVideoDataOutput()->deliveredCount()},
            {"front", camera->frontCameraVideoDataOutput()->deliveredCount()}};
        report["composed"] = preview->pictures.load();
        summarizeMovies(*observations, outputs, report);
        report["driftCorrections"] = composer->driftCorrectionCount();
        report["discardedLate"] = {{"atCapture", camera->backCameraVideoDataOutput()->droppedCount()},
            {"atComposer", composer->lateBackFrameDropCount()}};
        auto paths = [](const std::vector<fs::path>& files) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& file : files)
                list.push_back(file.string());
            return list;
        };
        {
            std::lock_guard lock(observations->mutex);
            report["saved"] = paths(observations->saved);
        }
        // What the recovery of an earlier run's movies saved, once it has ended.
        auto recovery = camera->leftoverRecoveryDone();
        const bool recoveryEnded = recovery.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        report["recovered"] = paths(recoveryEnded ? recovery.get().imported : std::vector<fs::path>{});
        // A leftover the recovery could not save is an error of its own, not of this recording's.
        auto all = errors.all();
        if (recoveryEnded)
            all.insert(all.end(), recovery.get().failures.begin(), recovery.get().failures.end());
        report["errors"] = all;
        // The console lines printed before it are out first: the report stays the last line.
        foundation::flushConsoles();
        // Waited for no longer than any console line: a console that takes nothing (a full pipe
        // nobody reads) gets the report given up on, where a write of its own would wait for good.
        // Said, but the recording's status stands: its movies are saved all the same.
        if (auto written = foundation::ConsoleWriter::standardOutput().writeAndWait(report.dump() + "\n"); !written)
            say("the report could not be written: " + written.error().localizedDescription());
    };

    // Every movie of the recording finished and saved (or failed, which is posted).
    camera->sessionQueue()->sync([] {});
    composer->queue()->sync([] {}); // every movie to be finished is counted from here on
    if (endedAfter) {
        // The reason was posted on the Composer queue, which has run by now.
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", *endedAfter);
        fail(refusedAtStart ? "the recording was refused at its start: " + joined(errors.all())
                            : "the recording stopped by itself after " + std::string(seconds) + " s: " + joined(errors.all()));
    }
    const bool saved = runMainUntil([&] { return observations->savesSettled(); }, kSavingSeconds);
    // Movies left by an earlier, interrupted run are saved a few seconds after the set-up.
    const bool recovered = camera->leftoverRecoveryDone().wait_for(kLeftoverWait) == std::future_status::ready;
    if (!saved || !recovered) {
        printReport();
        // Work is still in flight on other threads: the program must not run its static
        // destructors under it, so it ends without them.
        say(!saved ? "the movies were not all saved within 120 s" : "the leftover movies were not all handled within 60 s");
        // The exit handler that stores the settings is skipped too: the movie number advanced
        // for this run is stored here, so the next run does not start from an older one.
        (void)foundation::UserDefaults::standard()->synchronize(std::chrono::seconds(2));
        foundation::flushConsoles();
        std::_Exit(1);
    }
    for (const auto& failure : camera->leftoverRecoveryDone().get().failures)
        say(failure);
    photos::PHPhotoLibrary::shared()->queue()->sync([] {});
    camera->stopRunning();
    camera->sessionQueue()->sync([] {});
    composer->queue()->sync([] {});

    if (recorded && errors.empty() && observations->moviesStopped.load() == 0)
        errors.add("No movie was recorded: the cameras delivered no picture to record.");
    printReport();
    if (status == 0 && !errors.empty())
        fail(joined(errors.all()));

    // Nothing of the engine outlives this function: the writers' threads are joined as their
    // owners go, before the program's static objects are destroyed.
    appErrors.remove();
    std::weak_ptr<Composer> composerLeft = composer;
    composer.reset();
    camera.reset();
    if (!composerLeft.expired())
        say("the composer is still held at the end");
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: a console left closed is opened on /dev/null, so that no pipe of the program
    // takes its number (it would write its console lines into its stop-signal pipe and read them
    // back as signals).
    foundation::openClosedStandardDescriptors();
    // Before anything else: a signal that comes while the program starts is kept for it, and a
    // file-size limit or a console closed by its reader fails a write instead of killing the
    // program.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    foundation::ProcessSignals::ignoreBrokenPipeSignal();
    foundation::ProcessSignals::catchStopSignals();
    auto options = parseOptions(argc, argv);
    // The usage, the help and the reasons go through the console's writers too, whose exit flush
    // writes them whole while the console takes text.
    if (!options) {
        say(options.error());
        foundation::ConsoleWriter::standardError().write(std::string(kUsage) + "\n");
        return 2;
    }
    if (options->help) {
        foundation::ConsoleWriter::standardOutput().write(std::string(kUsage)
            + "\n\nRecords through the whole engine in real time and prints a JSON summary as its last line.\n"
              "  --seconds N       how long to record from the first frame (above 0, at most 3600; 5 by default)\n"
              "  --outputs LIST    the movies of this run (composite, back, front), instead of the stored choice\n"
              "  --profile FILE    the device profile to use; else the \"deviceProfile\" setting\n"
              "SIGTERM, SIGINT or SIGHUP stops the recording and saves it; a second one ends at once.\n");
        return 0;
    }
    // Takes a stop that came while the program started, and watches for one from now on.
    StopSignals stop;
    if (options->profile) {
        // Named on the command line: it must load (the setting falls back to the default instead).
        auto profile = avfoundation::DeviceProfile::load(*options->profile);
        if (!profile) {
            say(profile.error().localizedDescription());
            return 2;
        }
        avfoundation::DeviceProfile::install(std::move(*profile));
    }
    return recordOnce(*options, stop);
}
