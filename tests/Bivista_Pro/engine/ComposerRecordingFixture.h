#pragma once
// The recording tests' composer and its surroundings: a Composer whose movies are small and whose
// recorders the test can watch, hold back and fail; the capture rig, a photo library that records
// what it is asked, a location manager and the logs; and a manual pump that delivers each frame's
// sound and pictures and settles the Composer queue with every writer's.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Bivista_Pro/engine/ComposerTestSupport.h"
#include "VeRorere/FileIndexManager.h"
#include "platform/avfoundation/CaptureFixture.h"
#include "platform/avfoundation/SyntheticMedia.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/AvailableSpace.h"
#include "support/LogCapture.h"
#include "tests/support/MovieReader.h"

namespace composer_testing {

using namespace bivista;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;
using coremedia::CMTimeMake;
namespace fs = std::filesystem;

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 112;
inline constexpr std::int64_t kStartSeconds = 100;
inline constexpr int kAudioScale = 48000;
inline constexpr int kSamplesPerAudioBuffer = 1024; // about 21 ms
inline constexpr int kSamplesPerFrame = 1600;       // 30 frames per second

inline CMTime frameTime(int frame) { return CMTimeMake(kStartSeconds * kAudioScale + std::int64_t{frame} * kSamplesPerFrame, kAudioScale); }
inline CMTime audioTime(int buffer)
{
    return CMTimeMake(kStartSeconds * kAudioScale + std::int64_t{buffer} * kSamplesPerAudioBuffer, kAudioScale);
}

// A recording of stopped writers whose results are held back until the test lets them go, and
// optionally turned into failures, as a writer that failed while finishing reports them.
class HeldMultiMovieRecorder : public MultiMovieRecorder, public std::enable_shared_from_this<HeldMultiMovieRecorder> {
public:
    using MultiMovieRecorder::MultiMovieRecorder;
    bool failAtFinish = false;
    std::mutex mutex;
    std::vector<std::pair<std::function<void(MovieResult)>, MovieResult>> held;
    bool holding = true;
    std::atomic<int> finishing{0};

    void stopRecording(std::function<void(MovieResult)> completion) override
    {
        // Only a writer that has started answers.
        for (const auto& [output, movie] : recorders()) {
            auto writer = movie->assetWriter();
            finishing += writer && writer->status() != avfoundation::AVAssetWriterStatus::unknown;
        }
        // The writers finish on their own threads, possibly after the test let go of the composer
        // and its recorders: the completion keeps this recorder alive until it has run.
        MultiMovieRecorder::stopRecording([this, self = shared_from_this(), completion](MovieResult result) {
            struct Answered {
                std::atomic<int>& finishing;
                ~Answered() { --finishing; }
            } answered{finishing};
            if (failAtFinish && result)
                result = std::unexpected(foundation::NSError::withDescription("AVFoundationErrorDomain", -11800, "The movie could not be completed."));
            std::unique_lock lock(mutex);
            if (holding) {
                held.emplace_back(completion, std::move(result));
                return;
            }
            lock.unlock();
            completion(std::move(result));
        });
    }
    // Whether every writer stopped so far has answered (held or passed on).
    bool answered() const { return finishing.load() == 0; }
    std::size_t heldCount()
    {
        std::lock_guard lock(mutex);
        return held.size();
    }
    void release()
    {
        std::vector<std::pair<std::function<void(MovieResult)>, MovieResult>> out;
        {
            std::lock_guard lock(mutex);
            holding = false;
            out.swap(held);
        }
        for (auto& [completion, result] : out)
            completion(std::move(result));
    }
};

// The composer with small movies (the pictures of the tests are small), and the writers made
// observable.
class RecordingComposer : public Composer {
public:
    RecordingComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}

    std::optional<std::string> codec;  // replaces the recommended codec (a refused one fails the set-up)
    bool holdResults = false;
    bool failAtFinish = false;
    std::vector<std::shared_ptr<HeldMultiMovieRecorder>> made; // Composer queue
    foundation::Dictionary lastAudioSettings;                  // Composer queue

protected:
    RecordingSettings recordingSettings() const override
    {
        auto settings = Composer::recordingSettings();
        if (settings.video) {
            (*settings.video)[avfoundation::AVVideoWidthKey] = kWidth;
            (*settings.video)[avfoundation::AVVideoHeightKey] = kHeight;
            if (codec)
                (*settings.video)[avfoundation::AVVideoCodecKey] = *codec;
        }
        return settings;
    }
    std::shared_ptr<MultiMovieRecorder> makeMovieRecorder(foundation::Dictionary audio, foundation::Dictionary video,
        avfoundation::CGAffineTransform transform, const std::vector<MediaOutput>& outputs,
        std::optional<corelocation::CLLocation> location, Sound sound) override
    {
        lastAudioSettings = audio;
        auto recorder = std::make_shared<HeldMultiMovieRecorder>(audio, video, transform, outputs, location, sound);
        recorder->holding = holdResults;
        recorder->failAtFinish = failAtFinish;
        made.push_back(recorder);
        return recorder;
    }
};

using testing_support::videoPacketTimes;

struct Fixture {
    foundation::ManualRunLoop loop;
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("composer-recording-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    // The composite alone, the front camera mirrored in it, as the application starts.
    std::shared_ptr<SavingSettings> settings = std::make_shared<SavingSettings>();
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    std::shared_ptr<RecordingComposer> composer;
    capture_testing::Rig rig;
    std::shared_ptr<LibraryLog> library = std::make_shared<LibraryLog>();
    std::shared_ptr<kykit::KyLocationManager> locations = kykit::KyLocationManager::create();
    std::shared_ptr<testing_support::LogCapture> logs = testing_support::LogCapture::install();
    ErrorWatch appErrors;
    int nextAudio = 0;

    // The composer reads `composerSettings` when given, else the fixture's own `settings`.
    explicit Fixture(std::shared_ptr<const SavingSettings> composerSettings = {})
        : composer(std::make_shared<RecordingComposer>(context, layout, composerSettings ? composerSettings : settings))
    {
        std::string problem;
        EXPECT_TRUE(rig.wire(problem)) << problem;
        layout->setLayout(LayoutMode::sbs1_1);
        composer->setBackCameraVideoDataOutput(rig.backVideo);
        composer->setFrontCameraVideoDataOutput(rig.frontVideo);
        composer->setBackMicrophoneAudioDataOutput(rig.backAudio);
        composer->setFrontMicrophoneAudioDataOutput(rig.frontAudio);
        composer->setPhotoLibraryFactory([log = library] { return std::make_shared<FakeLibrary>(log); });
        App::shared().setLocationManager(locations);
        locations->setLatestLocation(std::nullopt);
        photos::setAvailableSpaceForTesting({});
    }
    ~Fixture()
    {
        // A writer still finishing would answer into the next test (or into the program's end).
        settle();
        auto made = composer->queue()->sync([&] { return composer->made; });
        EXPECT_TRUE(std::ranges::all_of(made, [](const auto& recorder) { return recorder->answered(); }));
        photos::setAvailableSpaceForTesting({});
        logs->uninstall();
        for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
            fs::remove(url.path());
    }

    template <class F>
    auto onQueue(F&& f)
    {
        return composer->queue()->sync(std::forward<F>(f));
    }
    // The Composer queue and the queues of every writer it made, settled together: the writers
    // encode what they were given, a writer's failure stops the recording on the Composer queue,
    // and the completions of finished movies (on the writers' queues) save them.
    void settle()
    {
        for (std::size_t settled = 0;;) {
            auto queues = onQueue([&] {
                // A recording's set-up waits for the encoders being prepared for it.
                std::vector<std::shared_ptr<foundation::DispatchQueue>> found{composer->queue(),
                    avfoundation::AVAssetWriter::preparationQueue()};
                for (const auto& recorder : composer->made)
                    for (const auto& [output, movie] : recorder->recorders())
                        if (auto writer = movie->assetWriter())
                            found.push_back(writer->queue());
                return found;
            });
            // Writers made while the last ones settled are settled in another round.
            if (queues.size() == settled)
                return;
            settled = queues.size();
            loop.drain(queues);
        }
    }

    void start(Sound sound = Sound::recorded, std::optional<uikit::UIDeviceOrientation> orientation = uikit::UIDeviceOrientation::portrait)
    {
        composer->startRecording(orientation, sound == Sound::muted);
        settle();
    }
    // As the camera manager stops: the flag on its queue, then the writers on the Composer queue.
    void stop()
    {
        composer->setIsRecording(false);
        composer->queue()->async([c = composer] { c->stopRecording(); });
        settle();
    }

    // The manual pump: the microphones' audio up to the frame's time (both directions), then a
    // front frame and a back frame; everything settles after each delivery.
    void deliver(const std::shared_ptr<avfoundation::AVCaptureOutput>& output, const CMSampleBufferRef& sample)
    {
        composer->captureOutput(output, sample, nullptr);
        settle();
    }
    using Delivery = std::pair<std::shared_ptr<avfoundation::AVCaptureOutput>, CMSampleBufferRef>;
    // What the cameras deliver for frame `index`, in order: the microphones' sound up to its time
    // (both, buffer by buffer), then the front picture and the back one.
    std::vector<Delivery> deliveriesOf(int index, bool backDelivers = true)
    {
        std::vector<Delivery> deliveries;
        for (; audioTime(nextAudio) <= frameTime(index); ++nextAudio)
            for (const auto& microphone : {rig.backAudio, rig.frontAudio})
                deliveries.emplace_back(microphone, testing_support::syntheticTone(kAudioScale, 1, kSamplesPerAudioBuffer,
                                                        std::int64_t{nextAudio} * kSamplesPerAudioBuffer, audioTime(nextAudio)));
        deliveries.emplace_back(rig.frontVideo, testing_support::syntheticFrame(kWidth, kHeight, index, frameTime(index)));
        if (backDelivers)
            deliveries.emplace_back(rig.backVideo, testing_support::syntheticFrame(kWidth, kHeight, index, frameTime(index)));
        return deliveries;
    }
    void frame(int index, bool backDelivers = true)
    {
        for (const auto& [output, sample] : deliveriesOf(index, backDelivers))
            deliver(output, sample);
    }
    // Every movie stopped so far has answered (settled with the writers); whether the library
    // holds `count` of them.
    bool savedVideos(std::size_t count)
    {
        settle();
        return library->videoCount() >= count;
    }
};

} // namespace composer_testing
