/*
 * Drives a MultiMovieRecorder the way the composer does (start, synthetic pictures and tone, stop)
 * and reads the finished movies back to check tracks, packet counts, metadata, display matrix,
 * numbering and which files stay held. SetUp clears the temporary movies and the stored index, so
 * the first recording of a test is numbered from one. Each append is preceded by a settle that
 * drains the writer's queue, and each stop is followed by a settle, because completions run on
 * those queues and Results only sees them after the drain. The last two tests check the
 * pixel-buffer pool and the sample-buffer helper on their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>

#include "Bivista_Pro/engine/BufferUtilities.h"
#include "Bivista_Pro/engine/MultiMovieRecorder.h"
#include "Kykit2/services/Logging.h"
#include "VeRorere/FileIndexManager.h"
#include "VeRorere/TemporaryMovie.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"
#include "tests/platform/avfoundation/SyntheticMedia.h"
#include "tests/support/MovieReader.h"
#include "support/LogCapture.h"

using bivista::MediaOutput;
using bivista::MovieResult;
using bivista::MultiMovieRecorder;
using bivista::Sound;
using coremedia::CMTimeMake;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Capture-clock times do not start at zero: five seconds here, which the start-time log test
// expects to see printed as "startTime: 5.0".
const coremedia::CMTime kStart = CMTimeMake(5'000'000'000, 1'000'000'000);

// Times relative to kStart, so at(i, 30) is picture i and at(-1024, 48000) lies 1024 samples,
// about 21 ms, before the first picture.
coremedia::CMTime at(std::int64_t value, int scale) { return coremedia::CMTimeAdd(kStart, CMTimeMake(value, scale)); }

// Collects what the writers report, from their threads.
struct Results {
    // Guards results, which completions fill from the writers' threads while the test thread calls
    // count.
    std::mutex mutex;
    std::vector<MovieResult> results;
    std::function<void(MovieResult)> completion()
    {
        return [this](MovieResult r) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(r));
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

// The writers' real-time queues are short and lose pictures once full: before each buffer the
// writer's queue writes what it holds, as a writer that keeps up with the camera would.
void settle(const bivista::MovieRecorder& recorder)
{
    // A recorder whose writer could not be made has no writer, and then there is nothing to drain.
    if (auto writer = recorder.assetWriter())
        foundation::ManualRunLoop::drain(*writer->queue());
}

// The completions of a stopped recording run on the writers' queues.
void settle(const MultiMovieRecorder& recorder)
{
    for (const auto& [output, r] : recorder.recorders())
        settle(*r);
}

class MovieRecorderTests : public testing::Test {
protected:
    void SetUp() override
    {
        // Leftovers from an earlier test would take the first numbers; the two-output test expects
        // BV_0001 and BV_0002.
        for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
            fs::remove(url.path());
        foundation::UserDefaults::standard()->removeObject("FileIndexManager.lastIndex");
    }

    std::unique_ptr<MultiMovieRecorder> make(std::vector<MediaOutput> outputs, std::optional<corelocation::CLLocation> location, Sound sound,
        foundation::Dictionary video = avfoundation::recommendedVideoSettings(kWidth, kHeight))
    {
        // Mono sound at 48 kHz and a quarter-turn transform, which the movie stores as the display
        // matrix checked in the two-output test.
        return std::make_unique<MultiMovieRecorder>(avfoundation::recommendedAudioSettings(48000, 1), std::move(video),
            avfoundation::CGAffineTransform::rotation(M_PI / 2), outputs, location, sound);
    }

    // 30 pictures to every recorder, the tone up to each picture's time after it, as the composer
    // does; an audio buffer comes first and is dropped (no session yet).
    void record(MultiMovieRecorder& recorder)
    {
        // Stamped before the first picture, so it reaches a recorder whose session has not started
        // and is dropped.
        for (auto& [output, r] : recorder.recorders())
            r->appendAudio(testing_support::syntheticTone(48000, 1, 1024, 0, at(-1024, 48000)));
        // Counts the tone samples sent so far, which is also each buffer's offset from kStart.
        std::int64_t audio = 0;
        for (int i = 0; i < 30; ++i) {
            for (auto& [output, r] : recorder.recorders()) {
                settle(*r);
                r->appendVideo(testing_support::syntheticFrame(kWidth, kHeight, i, at(i, 30)));
            }
            // 1600 samples is one picture's time at 48 kHz and 30 pictures a second, and the tone
            // goes out in 1024-sample buffers until it reaches the end of picture i. For i = 0 the
            // buffers at 0 and 1024 are sent (audio becomes 2048); for i = 1 those at 2048 and
            // 3072 (4096 ≥ 3200).
            for (; audio < (i + 1) * 1600; audio += 1024) {
                for (auto& [output, r] : recorder.recorders()) {
                    settle(*r);
                    r->appendAudio(testing_support::syntheticTone(48000, 1, 1024, audio, at(audio, 48000)));
                }
            }
        }
    }
};

// The test expects this stored as "+48.85837+002.29448+35.000/", each coordinate cut to five
// decimals.
corelocation::CLLocation paris()
{
    corelocation::CLLocation location;
    location.coordinate = {48.858370, 2.294481};
    location.altitude = 35.0;
    return location;
}

} // namespace

// Each movie's file is held from its making until whoever gets the finished movie lets go of it,
// also after the recorders are gone.
TEST_F(MovieRecorderTests, TwoOutputsGiveTwoNumberedMoviesWithMetadata)
{
    auto recorder = make({MediaOutput::composite, MediaOutput::back}, paris(), Sound::recorded);
    // The two times bracket the start, and the creation date must fall between them; the lower
    // bound is floored because the date keeps whole seconds.
    const auto before = foundation::Date::now();
    EXPECT_TRUE(recorder->startRecording().empty());
    const auto after = foundation::Date::now();
    for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
        EXPECT_TRUE(verorere::TemporaryMovie::isHeld(url.path())) << url.path();
    record(*recorder);
    Results results;
    recorder->stopRecording(results.completion());
    // Without the drain the completions would not have run; the reset then shows that the files
    // stay held after the recorders are gone.
    settle(*recorder);
    recorder.reset();
    ASSERT_EQ(results.count(), 2u);

    std::vector<std::string> names;
    for (const auto& result : results.results) {
        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
        names.push_back(std::filesystem::path((*result)->url().path()).filename().string());
        EXPECT_TRUE(verorere::TemporaryMovie::isHeld((*result)->path()));
        auto movie = testing_support::MovieReader::open((*result)->path());
        ASSERT_TRUE(movie) << movie.error().localizedDescription();
        EXPECT_EQ(movie->count(testing_support::TrackKind::video), 1);
        EXPECT_EQ(movie->count(testing_support::TrackKind::audio), 1);
        EXPECT_EQ(movie->track(testing_support::TrackKind::video)->packets, 30);
        EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.software"), "Bivista");
        EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.location.ISO6709"), "+48.85837+002.29448+35.000/");
        const auto made = testing_support::MovieReader::glance((*result)->path(), 1).creationDate;
        ASSERT_TRUE(made) << testing_support::metadataValue(*movie, "com.apple.quicktime.creationdate").value_or("no creation date");
        EXPECT_GE(made->timeIntervalSince1970, std::floor(before.timeIntervalSince1970)) << "when the recording started, to the second";
        EXPECT_LE(made->timeIntervalSince1970, after.timeIntervalSince1970);
        // QuickTime's matrix in fixed point: 65536 is 1.0 in 16.16 and 1 << 30 is 1.0 in 2.30,
        // giving a rotation by a quarter turn.
        std::array<std::int32_t, 9> quarterTurn{0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30};
        EXPECT_EQ(movie->track(testing_support::TrackKind::video)->displayMatrix, quarterTurn);
    }
    // The two writers finish on their own queues, so results arrive in either order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BV_0001.mov", "BV_0002.mov"}));
    // Dropping the results lets go of the movies, so no temporary file is held any longer.
    results.results.clear();
    for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
        EXPECT_FALSE(verorere::TemporaryMovie::isHeld(url.path())) << url.path();
}

TEST_F(MovieRecorderTests, MutedRecordingWithoutLocation)
{
    auto recorder = make({MediaOutput::front}, std::nullopt, Sound::muted);
    EXPECT_TRUE(recorder->startRecording().empty());
    // A muted recording makes no audio input, so the tone that record still sends has nowhere to
    // go.
    EXPECT_EQ(recorder->recorders().at(MediaOutput::front)->assetWriterAudioInput(), nullptr);
    record(*recorder);
    Results results;
    recorder->stopRecording(results.completion());
    settle(*recorder);
    ASSERT_EQ(results.count(), 1u);
    ASSERT_TRUE(results.results[0].has_value());
    auto movie = testing_support::MovieReader::open((*results.results[0])->path());
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    EXPECT_EQ(movie->count(testing_support::TrackKind::audio), 0);
    // Without a location no ISO 6709 item is written, while the software name is still there.
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.location.ISO6709"), std::nullopt);
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.software"), "Bivista");
}

TEST_F(MovieRecorderTests, StopBeforeAnyPictureReportsNothingAndLeavesNoFile)
{
    auto recorder = make({MediaOutput::composite}, std::nullopt, Sound::recorded);
    EXPECT_TRUE(recorder->startRecording().empty());
    // The file exists from the start of the recording, before any picture.
    auto path = recorder->recorders().at(MediaOutput::composite)->assetWriter()->outputURL().path();
    EXPECT_TRUE(fs::exists(path));
    Results results;
    // There is no settle after the stop: the file is already gone and no completion has been
    // reported by the time it returns.
    recorder->stopRecording(results.completion());
    EXPECT_FALSE(recorder->recorders().at(MediaOutput::composite)->isRecording());
    EXPECT_EQ(results.count(), 0u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(verorere::FileIndexManager::temporaryMovieFiles().empty());
}

TEST_F(MovieRecorderTests, WriterThatCannotBeMadeIsReportedNotSaved)
{
    auto capture = testing_support::LogCapture::install();
    auto badVideo = avfoundation::recommendedVideoSettings(kWidth, kHeight);
    // A codec the writer is not set up with, so making the writer fails inside startRecording.
    badVideo[avfoundation::AVVideoCodecKey] = "hvc1";
    auto recorder = make({MediaOutput::composite}, std::nullopt, Sound::recorded, badVideo);
    auto errors = recorder->startRecording();
    EXPECT_EQ(errors.size(), 1u);
    auto& single = *recorder->recorders().at(MediaOutput::composite);
    EXPECT_FALSE(single.isRecording());
    EXPECT_EQ(single.assetWriter(), nullptr);
    // Appends to a recorder without a writer are passed over, and stopping it reports nothing.
    record(*recorder);
    Results results;
    recorder->stopRecording(results.completion());
    EXPECT_EQ(results.count(), 0u);
    EXPECT_TRUE(verorere::FileIndexManager::temporaryMovieFiles().empty()) << "the empty file is removed";
    auto records = capture->records();
    capture->uninstall();
    // The failure is also logged at error level.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) { return r.type == foundation::OSLogType::error; }));
}

TEST_F(MovieRecorderTests, MovieThatFailsIsReportedAsAnError)
{
    auto recorder = make({MediaOutput::back}, std::nullopt, Sound::muted);
    ASSERT_TRUE(recorder->startRecording().empty());
    // An item the QuickTime writer cannot store makes the movie fail once writing starts.
    auto writer = recorder->recorders().at(MediaOutput::back)->assetWriter();
    writer->setMetadata({avfoundation::AVMetadataItem::make("udta", "xyz", "x")});
    record(*recorder);
    Results results;
    recorder->stopRecording(results.completion());
    settle(*recorder);
    ASSERT_EQ(results.count(), 1u);
    ASSERT_FALSE(results.results[0].has_value());
    EXPECT_EQ(writer->status(), avfoundation::AVAssetWriterStatus::failed);
    // Left for the next start, which may take it at once.
    EXPECT_FALSE(verorere::TemporaryMovie::isHeld(writer->outputURL().path()));
}

// The writer opened its movie by the name at the first picture: a name removed before (a cache
// cleaner emptying the folder) sent the movie into a new file of that name that nobody held, or,
// with the folder gone too, failed the movie, while the held file stayed empty. It now writes
// through the held file, whatever has become of its name.
TEST_F(MovieRecorderTests, AMovieWhoseNameGoesBeforeItsFirstPictureIsWrittenIntoItsHeldFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& movie)> remove;
    } cases[] = {
        {"its name removed", [](const fs::path& movie) { fs::remove(movie); }},
        {"its folder removed", [](const fs::path& movie) { fs::remove_all(movie.parent_path()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = make({MediaOutput::back}, std::nullopt, Sound::recorded);
        ASSERT_TRUE(recorder->startRecording().empty());
        const fs::path path = recorder->recorders().at(MediaOutput::back)->assetWriter()->outputURL().path();
        // Done after the start, when the file is already open and held, and before the first
        // picture.
        c.remove(path);
        record(*recorder);
        Results results;
        recorder->stopRecording(results.completion());
        settle(*recorder);
        ASSERT_EQ(results.count(), 1u);
        ASSERT_TRUE(results.results[0].has_value()) << results.results[0].error().localizedDescription();
        const auto& held = *results.results[0];
        // The name may be gone, so the movie is read through the descriptor that the result holds
        // open, using Linux's per-process descriptor links.
        auto movie = testing_support::MovieReader::open("/proc/self/fd/" + std::to_string(held->descriptor()));
        ASSERT_TRUE(movie) << movie.error().localizedDescription();
        EXPECT_EQ(movie->track(testing_support::TrackKind::video)->packets, 30);
        EXPECT_FALSE(fs::exists(path)) << "a second file under the movie's name";
        results.results.clear();
    }
}

TEST_F(MovieRecorderTests, FirstPictureLogsTheStartTimeInFullSeconds)
{
    // Capture-clock times run to days: the log keeps every digit, and a whole second shows ".0".
    struct Case {
        coremedia::CMTime start;
        const char* line;
    } cases[] = {
        {kStart, "startTime: 5.0"},
        {CMTimeMake(86'400'125, 1'000), "startTime: 86400.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto recorder = make({MediaOutput::composite}, std::nullopt, Sound::muted);
        ASSERT_TRUE(recorder->startRecording().empty());
        auto& single = *recorder->recorders().at(MediaOutput::composite);
        // Installed after the start, so only what the appends log is captured.
        auto capture = testing_support::LogCapture::install();
        single.appendVideo(testing_support::syntheticFrame(kWidth, kHeight, 0, c.start));
        // Drains the first picture's work before the second picture, so a second start-time line
        // would show up if one were logged.
        settle(single);
        single.appendVideo(testing_support::syntheticFrame(kWidth, kHeight, 1, coremedia::CMTimeAdd(c.start, CMTimeMake(1, 30))));
        auto records = capture->records();
        capture->uninstall();
        std::vector<std::string> starts;
        for (const auto& r : records) {
            if (r.message.starts_with("startTime: ")) {
                starts.push_back(r.message);
                EXPECT_EQ(r.type, foundation::OSLogType::info);
                EXPECT_EQ(r.category, kykit::Logs::app().category);
            }
        }
        EXPECT_EQ(starts, std::vector<std::string> {c.line}) << "once, at the first picture";
        Results results;
        recorder->stopRecording(results.completion());
        settle(*recorder);
        ASSERT_EQ(results.count(), 1u);
        // SetUp runs once per test, not once per case, so the first case's movie is removed here
        // before the second case starts.
        for (const auto& url : verorere::FileIndexManager::temporaryMovieFiles())
            fs::remove(url.path());
    }
}

TEST(BufferUtilitiesTests, PoolIsFilledAndCarriesTheColourDescription)
{
    auto format = coremedia::CMFormatDescription::createVideo(corevideo::kCVPixelFormatType_32BGRA, 64, 48,
        {{corevideo::kCVImageBufferColorPrimariesKey, "ITU_R_709_2"}, {corevideo::kCVImageBufferTransferFunctionKey, "ITU_R_709_2"}})
                      .value();
    // Asks for three buffers and expects all three made and idle before any is taken.
    auto pool = bivista::makeOutputPixelBufferPool(*format, 3);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->allocatedBufferCount(), 3u);
    EXPECT_EQ(pool->idleBufferCount(), 3u);
    auto buffer = pool->createPixelBuffer().value();
    EXPECT_EQ(buffer->width(), 64);
    // The format's colour description, and only what it gives (no matrix).
    EXPECT_EQ(buffer->attachments(), (foundation::Dictionary {{corevideo::kCVImageBufferColorPrimariesKey, "ITU_R_709_2"},
                                         {corevideo::kCVImageBufferTransferFunctionKey, "ITU_R_709_2"}}));

    const coremedia::FourCharCode yuv420 = 0x34323076; // '420v'
    auto yuv = coremedia::CMFormatDescription::createVideo(yuv420, 64, 48).value();
    // A pool is not made for this 420v format.
    EXPECT_EQ(bivista::makeOutputPixelBufferPool(*yuv, 3), nullptr);
}

TEST(BufferUtilitiesTests, SampleBufferWrapsThePictureOrPrintsTheStatus)
{
    auto pixels = corevideo::CVPixelBuffer::create(64, 48);
    auto format = coremedia::CMFormatDescription::createForImageBuffer(*pixels).value();
    // 7/2 is a presentation time of 3.5 s; the sample carries no duration and no decode time.
    auto sample = bivista::makeSampleBuffer(pixels, CMTimeMake(7, 2), format);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->presentationTimeStamp(), CMTimeMake(7, 2));
    EXPECT_FALSE(sample->duration().isValid());
    EXPECT_FALSE(sample->decodeTimeStamp().isValid());

    auto other = coremedia::CMFormatDescription::createVideo(corevideo::kCVPixelFormatType_32BGRA, 32, 32).value();
    auto capture = testing_support::LogCapture::install();
    // The format's 32 × 32 does not match the 64 × 48 pixels, so no sample is made and the status
    // is printed to the console.
    EXPECT_EQ(bivista::makeSampleBuffer(pixels, CMTimeMake(7, 2), other), nullptr);
    EXPECT_EQ(capture->consoleLines(), (std::vector<std::string>{"Error: Sample buffer creation failed (error code: -12743)"}));
    capture->uninstall();
}
