#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "support/ExitHold.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "tests/platform/avfoundation/SyntheticMedia.h"
#include "tests/support/MovieReader.h"

namespace av = avfoundation;
using coremedia::CMTime;
using coremedia::CMTimeMake;
using testing_support::MovieReader;
using testing_support::TrackKind;
using testing_support::syntheticFrame;
using testing_support::syntheticTone;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Capture-clock times are nanoseconds of an arbitrary epoch, never zero at the start.
const CMTime kStart = CMTimeMake(12'345'000'000, 1'000'000'000);

CMTime frameTime(int i) { return coremedia::CMTimeAdd(kStart, CMTimeMake(i, 30)); }

struct WriterFixture {
    std::shared_ptr<av::AVAssetWriter> writer;
    std::shared_ptr<av::AVAssetWriterInput> video;
    std::shared_ptr<av::AVAssetWriterInput> audio;
};

WriterFixture makeWriter(const std::filesystem::path& path, bool withAudio, av::CGAffineTransform transform = {})
{
    WriterFixture f;
    f.writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    if (withAudio) {
        f.audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
        EXPECT_TRUE(f.writer->add(f.audio));
    }
    f.video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(kWidth, kHeight));
    f.video->setTransform(transform);
    EXPECT_TRUE(f.writer->add(f.video));
    return f;
}

// Appends to an input that is not real-time; when its queue is full, the writer's queue first
// writes what it holds, as the caller of an offline writer waits for room.
void appendWaiting(av::AVAssetWriter& writer, av::AVAssetWriterInput& input, const coremedia::CMSampleBufferRef& sample)
{
    if (!input.isReadyForMoreMediaData())
        foundation::ManualRunLoop::drain(*writer.queue());
    ASSERT_TRUE(input.isReadyForMoreMediaData());
    ASSERT_TRUE(input.append(sample));
}

void finish(av::AVAssetWriter& writer, std::thread::id* completionThread = nullptr)
{
    std::promise<std::thread::id> done;
    writer.finishWriting([&] { done.set_value(std::this_thread::get_id()); });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto id = future.get();
    if (completionThread)
        *completionThread = id;
}

// Writes `frames` pictures at 30 per second and the matching tone in 1024-frame buffers, both
// starting `lead` frames of video before the session start (those are trimmed). Gives the end of
// the sound in seconds of the movie.
double writeMovie(WriterFixture& f, int frames, int lead)
{
    EXPECT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    std::int64_t audioFrame = -std::int64_t(lead) * 1600; // 48000 / 30 per picture
    for (int i = -lead; i < frames; ++i) {
        appendWaiting(*f.writer, *f.video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
        // Audio up to the end of this picture.
        while (f.audio && audioFrame < std::int64_t(i + 1) * 1600) {
            CMTime t = coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000));
            appendWaiting(*f.writer, *f.audio, syntheticTone(48000, 1, 1024, audioFrame, t));
            audioFrame += 1024;
        }
    }
    return double(audioFrame) / 48000;
}

} // namespace

TEST(AVAssetWriterTests, WritesAPlayableMovieWithBothTracksMetadataAndMatrix)
{
    auto path = testing_support::makeTempDir("writer") / "movie.mov";
    auto f = makeWriter(path, true, av::CGAffineTransform::rotation(M_PI / 2));
    f.writer->setMetadata({
        av::AVMetadataItem::make(av::AVMetadataKeySpaceQuickTimeMetadata, av::AVMetadataQuickTimeMetadataKeySoftware, "Bivista"),
        av::AVMetadataItem::make(av::AVMetadataKeySpaceQuickTimeMetadata, av::AVMetadataQuickTimeMetadataKeyLocationISO6709,
            "+48.85837+002.29448+35.000/"),
    });
    double soundEnd = writeMovie(f, 60, 6);
    std::thread::id completionThread;
    finish(*f.writer, &completionThread);
    EXPECT_NE(completionThread, std::this_thread::get_id());
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed) << f.writer->error().value_or(foundation::NSError("", 0)).localizedDescription();

    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    EXPECT_NE(movie->formatName().find("mov"), std::string::npos);
    ASSERT_EQ(movie->count(TrackKind::video), 1);
    ASSERT_EQ(movie->count(TrackKind::audio), 1);
    const auto* video = movie->track(TrackKind::video);
    const auto* audio = movie->track(TrackKind::audio);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->profile, 100); // High
    EXPECT_EQ(video->width, kWidth);
    EXPECT_EQ(video->height, kHeight);
    EXPECT_EQ(video->packets, 60); // the 6 pictures before the session start are trimmed
    EXPECT_GE(video->keyPackets, 2); // one key frame a second
    EXPECT_NEAR(video->firstTime, 0.0, 1e-3);
    EXPECT_NEAR(video->endTime, 2.0, 0.05);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_NEAR(audio->firstTime, 0.0, 1e-3); // in step with the picture: the encoder's priming is not shown
    // The last AAC frame is filled up with silence.
    EXPECT_GE(audio->endTime, soundEnd - 1e-3);
    EXPECT_LE(audio->endTime, soundEnd + 1024.0 / 48000 + 1e-3);
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.software"), "Bivista");
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.location.ISO6709"), "+48.85837+002.29448+35.000/");
    EXPECT_EQ(testing_support::metadataValue(*movie, "encoder"), std::nullopt);
    ASSERT_TRUE(video->displayMatrix.has_value());
    std::array<std::int32_t, 9> quarterTurn{0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30};
    EXPECT_EQ(*video->displayMatrix, quarterTurn);
}

TEST(AVAssetWriterTests, MutedMovieHasNoAudioTrack)
{
    auto path = testing_support::makeTempDir("writer") / "muted.mov";
    auto f = makeWriter(path, false);
    writeMovie(f, 15, 0);
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    EXPECT_EQ(movie->count(TrackKind::video), 1);
    EXPECT_EQ(movie->count(TrackKind::audio), 0);
    EXPECT_EQ(movie->track(TrackKind::video)->packets, 15);
    EXPECT_FALSE(movie->track(TrackKind::video)->displayMatrix.has_value()); // identity
}

TEST(AVAssetWriterTests, AudioGapsAreFilledAndOverlapsCut)
{
    auto path = testing_support::makeTempDir("writer") / "gaps.mov";
    auto f = makeWriter(path, true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    for (int i = 0; i < 30; ++i)
        appendWaiting(*f.writer, *f.video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
    // 0.0-0.2 s, then a 0.3 s gap, then a buffer overlapping the previous one by half.
    std::int64_t starts[] = {0, 4800, 24000, 28800};
    for (std::int64_t s : starts)
        appendWaiting(*f.writer, *f.audio, syntheticTone(48000, 1, 4800 * (s == 0 ? 2 : 1), s, coremedia::CMTimeAdd(kStart, CMTimeMake(s, 48000))));
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    // The track ends where the last buffer ends (0.7 s), within one AAC frame.
    EXPECT_NEAR(movie->track(TrackKind::audio)->endTime, 33600.0 / 48000, 1024.0 / 48000 + 1e-3);
}

TEST(AVAssetWriterTests, SoundPlaysInStepWithThePictures)
{
    // Silence, then a tone from 0.5 s of the session on: the tone must be heard at 0.5 s, not
    // one encoder priming frame (21 ms) later.
    auto path = testing_support::makeTempDir("writer") / "sync.mov";
    auto f = makeWriter(path, true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    for (int i = 0; i < 30; ++i)
        appendWaiting(*f.writer, *f.video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
    for (std::int64_t s = -960; s < 48000; s += 960) {
        double amplitude = s >= 24000 ? 24000 : 0;
        appendWaiting(*f.writer, *f.audio, syntheticTone(48000, 1, 960, s, coremedia::CMTimeAdd(kStart, CMTimeMake(s, 48000)), amplitude));
    }
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    auto sound = testing_support::decodeSound(path);
    ASSERT_TRUE(sound) << sound.error().localizedDescription();
    auto onset = sound->firstTimeReaching(0.5f);
    ASSERT_TRUE(onset.has_value());
    EXPECT_NEAR(*onset, 0.5, 0.005);
}

namespace {

// The presentation times (seconds) of the video packets, in order, as libavformat reads them;
// with `ignoreEditList` the packets' own times, as stored in the track.
std::vector<double> videoPacketTimes(const std::filesystem::path& path, bool ignoreEditList)
{
    auto movie = MovieReader::open(path, ignoreEditList ? testing_support::EditLists::ignored : testing_support::EditLists::applied);
    const auto* video = movie ? movie->track(TrackKind::video) : nullptr;
    std::vector<double> times = video ? video->packetTimes : std::vector<double> {};
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

// Every picture sits at its appended time less the session start, from the first picture on,
// whether or not the movie has sound (the sound encoder's start-up delay must not move them).
TEST(AVAssetWriterTests, PicturesSitAtTheirSessionTimes)
{
    for (bool withAudio : {false, true}) {
        SCOPED_TRACE(withAudio ? "with sound" : "muted");
        auto path = testing_support::makeTempDir("writer") / "timing.mov";
        auto f = makeWriter(path, withAudio);
        writeMovie(f, 10, 0);
        finish(*f.writer);
        ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
        for (bool ignoreEditList : {false, true}) {
            SCOPED_TRACE(ignoreEditList ? "packet times" : "as presented");
            auto times = videoPacketTimes(path, ignoreEditList);
            ASSERT_EQ(times.size(), 10u);
            for (std::size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR(times[i], double(i) / 30, 1e-3) << "picture " << i;
        }
    }
}

// Encoders opened ahead of a recording are taken by the writers of their settings, which write the
// movie their own encoders would: the pictures the encoders were warmed up with never show, the
// stream starts on a key frame (a decoder shows every picture from the first), and each picture
// sits at its time with its content. A writer of other settings finds none of them.
TEST(AVAssetWriterTests, WritersTakeTheEncodersPreparedForTheirSettings)
{
    constexpr int kPictures = 12;
    const auto sound = av::recommendedAudioSettings(48000, 1);
    EXPECT_FALSE(av::AVAssetWriter::prepareEncoders({}, sound, 1)) << "settings a writer refuses";
    auto prepare = [&](int width, int height, std::size_t count) {
        ASSERT_TRUE(av::AVAssetWriter::prepareEncoders(av::recommendedVideoSettings(width, height), sound, count));
        foundation::ManualRunLoop::drain(*av::AVAssetWriter::preparationQueue());
    };
    auto folder = testing_support::makeTempDir("writer");
    auto write = [&](const std::filesystem::path& path) {
        auto f = makeWriter(path, true);
        writeMovie(f, kPictures, 0);
        finish(*f.writer);
        EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    };
    prepare(kWidth, kHeight, 1);
    EXPECT_EQ(av::AVAssetWriter::preparedEncoderCount(), 2u);
    write(folder / "prepared.mov");
    EXPECT_EQ(av::AVAssetWriter::preparedEncoderCount(), 0u) << "the video and the sound encoder taken";
    write(folder / "own.mov");

    for (const char* name : {"prepared.mov", "own.mov"}) {
        SCOPED_TRACE(name);
        auto times = videoPacketTimes(folder / name, false);
        ASSERT_EQ(times.size(), std::size_t(kPictures));
        for (int i = 0; i < kPictures; ++i)
            EXPECT_NEAR(times[std::size_t(i)], double(i) / 30, 1e-3) << "picture " << i;
    }
    auto prepared = testing_support::decodePictures(folder / "prepared.mov", testing_support::PictureFormat::stored, kPictures);
    auto own = testing_support::decodePictures(folder / "own.mov", testing_support::PictureFormat::stored, kPictures);
    ASSERT_TRUE(prepared && own);
    ASSERT_EQ(prepared->size(), std::size_t(kPictures));
    ASSERT_EQ(own->size(), std::size_t(kPictures));
    for (std::size_t i = 0; i < own->size(); ++i) {
        const auto& a = (*prepared)[i].planes[0];
        const auto& b = (*own)[i].planes[0];
        ASSERT_EQ(a.size(), b.size());
        double difference = 0;
        for (std::size_t j = 0; j < a.size(); ++j)
            difference += std::abs(int(a[j]) - int(b[j]));
        EXPECT_LT(difference / double(a.size()), 2.0) << "picture " << i << " shows what was appended";
    }

    prepare(kWidth * 2, kHeight * 2, 1);
    write(folder / "other.mov");
    EXPECT_EQ(av::AVAssetWriter::preparedEncoderCount(), 1u) << "the sound encoder taken, the picture's left";
    prepare(kWidth * 2, kHeight * 2, 0);
    EXPECT_EQ(av::AVAssetWriter::preparedEncoderCount(), 0u);
}

// A writer that starts before the encoders prepared for it are ready opens its own, and the
// preparation then opens no more: its encoders would only compete with the writer's.
TEST(AVAssetWriterTests, AWriterThatFindsNoPreparedEncoderEndsThePreparation)
{
    std::promise<void> release;
    auto gate = release.get_future().share();
    av::AVAssetWriter::preparationQueue()->async([gate] { gate.wait(); });
    ASSERT_TRUE(av::AVAssetWriter::prepareEncoders(av::recommendedVideoSettings(kWidth, kHeight), av::recommendedAudioSettings(48000, 1), 1));
    auto f = makeWriter(testing_support::makeTempDir("writer") / "early.mov", true);
    writeMovie(f, 3, 0);
    finish(*f.writer);
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    release.set_value();
    foundation::ManualRunLoop::drain(*av::AVAssetWriter::preparationQueue());
    EXPECT_EQ(av::AVAssetWriter::preparedEncoderCount(), 0u);
}

// Pictures whose size changes on the way (a camera switched, a layout changed) are scaled to the
// track's size, each by a scaler made for its own size.
TEST(AVAssetWriterTests, PicturesOfChangingSizesAreScaledToTheTrack)
{
    auto path = testing_support::makeTempDir("writer") / "sizes.mov";
    auto f = makeWriter(path, false);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    const std::pair<int, int> sizes[] = {{640, 480}, {640, 480}, {160, 120}, {kWidth, kHeight}, {480, 640}, {640, 480}};
    for (int i = 0; i < int(std::size(sizes)); ++i)
        appendWaiting(*f.writer, *f.video, syntheticFrame(sizes[i].first, sizes[i].second, i, frameTime(i)));
    finish(*f.writer);
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    const auto* video = movie->track(testing_support::TrackKind::video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, kWidth);
    EXPECT_EQ(video->height, kHeight);
    EXPECT_EQ(video->packets, int(std::size(sizes)));
}

// A picture that is its base unchanged goes to the encoder as the base's shared 4:2:0 planes, with
// no copy of its own: the movie shows what converting each picture on its own gives, also when
// such pictures alternate with converted ones, and when the next base is a pooled buffer handed
// out again as soon as the writer lets go of it.
TEST(AVAssetWriterTests, PicturesReadFromTheirSharedBaseEncodeAsTheirOwnConversion)
{
    constexpr int kPictures = 14;
    auto folder = testing_support::makeTempDir("writer");
    auto pool = corevideo::CVPixelBufferPool::create(kWidth, kHeight, 2);
    // Every third picture (from the second) is converted on its own; the others are pooled
    // buffers given as their own base.
    auto write = [&](const std::filesystem::path& path, bool shared) {
        auto f = makeWriter(path, false);
        EXPECT_TRUE(f.writer->startWriting());
        f.writer->startSession(kStart);
        for (int i = 0; i < kPictures; ++i) {
            auto own = syntheticFrame(kWidth, kHeight, i, frameTime(i));
            if (!shared || i % 3 == 1) {
                appendWaiting(*f.writer, *f.video, own);
                continue;
            }
            auto pixels = pool->createPixelBuffer();
            ASSERT_TRUE(pixels);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy((*pixels)->row(y), own->imageBuffer()->row(y), std::size_t(kWidth) * 4);
            auto format = coremedia::CMFormatDescription::createForImageBuffer(**pixels).value();
            auto sample = coremedia::CMSampleBuffer::createReadyWithImageBuffer(*pixels, format,
                {CMTimeMake(1, 30), frameTime(i), coremedia::kCMTimeInvalid}).value();
            coremedia::CMPictureEncoding encoding;
            encoding.base = *pixels;
            sample->setPictureEncoding(encoding);
            appendWaiting(*f.writer, *f.video, sample);
        }
        finish(*f.writer);
        EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    };
    write(folder / "converted.mov", false);
    write(folder / "shared.mov", true);
    auto expected = testing_support::decodePictures(folder / "converted.mov", testing_support::PictureFormat::stored, kPictures);
    auto got = testing_support::decodePictures(folder / "shared.mov", testing_support::PictureFormat::stored, kPictures);
    ASSERT_TRUE(expected && got);
    ASSERT_EQ(expected->size(), std::size_t(kPictures));
    ASSERT_EQ(got->size(), expected->size());
    for (int i = 0; i < kPictures; ++i)
        EXPECT_TRUE((*got)[std::size_t(i)].planes == (*expected)[std::size_t(i)].planes) << "picture " << i;
}

// A real-time video input whose encoder is far behind refuses pictures, and the pictures it
// loses (refused, or taken back from its queue) are spread out: the movie keeps its order and
// never misses more than three in a row.
TEST(AVAssetWriterTests, BoundedQueueRefusesWhenBehindAndSpreadsItsLosses)
{
    auto path = testing_support::makeTempDir("writer") / "busy.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(1080, 1920));
    video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    // The encoder stands still (its queue held) while the pictures come: the short queue fills.
    writer->queue()->suspend();
    auto frame = syntheticFrame(1080, 1920, 0, kStart);
    constexpr int kOffered = 25;
    int accepted = 0;
    bool sawNotReady = false;
    for (int i = 0; i < kOffered; ++i) {
        auto sample = frame->copyWithNewTiming({{CMTimeMake(1, 30), frameTime(i), coremedia::kCMTimeInvalid}}).value();
        if (!video->isReadyForMoreMediaData()) {
            sawNotReady = true;
            EXPECT_FALSE(video->append(sample));
            continue;
        }
        accepted += video->append(sample);
    }
    EXPECT_TRUE(sawNotReady);
    EXPECT_LT(accepted, kOffered);
    writer->queue()->resume();
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);
    const auto times = testing_support::videoPacketTimes(path);
    ASSERT_FALSE(times.empty());
    EXPECT_LE(std::ssize(times), accepted);
    EXPECT_TRUE(std::ranges::is_sorted(times));
    // Times are counted from the session's start, a frame period apart.
    int previous = -1;
    for (double time : times) {
        const int index = static_cast<int>(std::lround(time * 30));
        EXPECT_LE(index - previous - 1, 3) << "pictures lost in a row before " << time << " s";
        previous = index;
    }
    EXPECT_LE(kOffered - 1 - previous, 3);
}

// While the pictures' queue is full and the encoder far behind, the sound of the same stretch is
// still taken, none of it refused: the movie's sound runs on without a gap.
TEST(AVAssetWriterTests, TheSoundIsTakenWhileThePicturesQueueIsFull)
{
    auto path = testing_support::makeTempDir("writer") / "sound.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
    audio->setExpectsMediaDataInRealTime(true);
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(1080, 1920));
    video->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer->add(audio));
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    // A second and a third of a recording, handed over while the encoder stands still (its queue
    // held).
    writer->queue()->suspend();
    auto frame = syntheticFrame(1080, 1920, 0, kStart);
    constexpr int kPictures = 40;
    constexpr int kSoundFrames = 1024;
    std::int64_t soundFrames = 0;
    for (int i = 0; i < kPictures; ++i) {
        if (video->isReadyForMoreMediaData())
            video->append(frame->copyWithNewTiming({{CMTimeMake(1, 30), frameTime(i), coremedia::kCMTimeInvalid}}).value());
        while ((soundFrames + kSoundFrames) * 30 <= std::int64_t(i + 1) * 48000) {
            auto time = coremedia::CMTimeAdd(kStart, CMTimeMake(soundFrames, 48000));
            ASSERT_TRUE(audio->isReadyForMoreMediaData()) << "sound refused at " << double(soundFrames) / 48000 << " s";
            ASSERT_TRUE(audio->append(syntheticTone(48000, 1, kSoundFrames, soundFrames, time)));
            soundFrames += kSoundFrames;
        }
    }
    EXPECT_FALSE(video->isReadyForMoreMediaData());
    writer->queue()->resume();
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);
    const auto sound = testing_support::firstChannelSound(path);
    ASSERT_EQ(sound.sampleRate, 48000);
    EXPECT_NEAR(double(sound.samples.size()) / 48000, double(soundFrames) / 48000, 0.05);
    // No silence inside it: the tone is there in every 10 ms past the encoder's start.
    for (std::size_t at = 4800; at + 480 <= sound.samples.size() - 2400; at += 480) {
        const auto peak = std::ranges::max(std::span(sound.samples).subspan(at, 480), {}, [](float v) { return std::abs(v); });
        ASSERT_GT(std::abs(peak), 0.1f) << "silence at " << double(at) / 48000 << " s";
    }
}

TEST(AVAssetWriterTests, AppendRules)
{
    auto path = testing_support::makeTempDir("writer") / "rules.mov";
    auto f = makeWriter(path, true);
    auto frame = syntheticFrame(kWidth, kHeight, 0, kStart);
    EXPECT_FALSE(f.video->isReadyForMoreMediaData()); // not writing yet
    EXPECT_FALSE(f.video->append(frame));
    ASSERT_TRUE(f.writer->startWriting());
    EXPECT_FALSE(f.writer->startWriting());
    EXPECT_FALSE(f.video->append(frame)) << "no session yet";
    f.writer->startSession(kStart);
    EXPECT_TRUE(f.video->append(frame));
    EXPECT_FALSE(f.video->append(frame)) << "same time again";
    EXPECT_FALSE(f.audio->append(syntheticFrame(kWidth, kHeight, 1, frameTime(1)))) << "picture into the audio input";
    auto later = syntheticFrame(kWidth, kHeight, 1, frameTime(1));
    later->invalidate();
    EXPECT_FALSE(f.video->append(later)) << "invalidated buffer";
    // The writer keeps its own reference: the caller may invalidate after appending.
    auto next = syntheticFrame(kWidth, kHeight, 2, frameTime(2));
    EXPECT_TRUE(f.video->append(next));
    next->invalidate();
    finish(*f.writer);
    EXPECT_FALSE(f.video->append(syntheticFrame(kWidth, kHeight, 3, frameTime(3)))) << "after finishing";
    ASSERT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    EXPECT_EQ(MovieReader::open(path).value().track(TrackKind::video)->packets, 2);
}

TEST(AVAssetWriterTests, SettingsAreChecked)
{
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(testing_support::makeTempDir("writer") / "s.mov")).value();
    auto withVideo = [](auto change) {
        auto s = av::recommendedVideoSettings(kWidth, kHeight);
        change(s);
        return av::AVAssetWriterInput::create(av::AVMediaType::video, s);
    };
    auto withAudio = [](auto change) {
        auto s = av::recommendedAudioSettings(44100, 2);
        change(s);
        return av::AVAssetWriterInput::create(av::AVMediaType::audio, s);
    };
    EXPECT_FALSE(writer->addRefusal(*withVideo([](auto&) {})));
    EXPECT_FALSE(writer->addRefusal(*withAudio([](auto&) {})));
    EXPECT_TRUE(writer->addRefusal(*withVideo([](auto& s) { s[av::AVVideoCodecKey] = "hvc1"; })));
    EXPECT_TRUE(writer->addRefusal(*withVideo([](auto& s) { s[av::AVVideoWidthKey] = 321; })));
    EXPECT_TRUE(writer->addRefusal(*withVideo([](auto& s) { s.erase(av::AVVideoHeightKey); })));
    EXPECT_TRUE(writer->addRefusal(*withVideo([](auto& s) { s[av::AVVideoCompressionPropertiesKey] = "fast"; })));
    EXPECT_TRUE(writer->addRefusal(*withAudio([](auto& s) { s[av::AVNumberOfChannelsKey] = 3; })));
    EXPECT_TRUE(writer->addRefusal(*withAudio([](auto& s) { s[av::AVChannelLayoutKey] = av::channelLayoutData(coremedia::kAudioChannelLayoutTag_Mono); })));
    EXPECT_TRUE(writer->addRefusal(*withAudio([](auto& s) { s[av::AVSampleRateKey] = "44100"; })));
    EXPECT_TRUE(writer->addRefusal(*withAudio([](auto& s) { s[av::AVFormatIDKey] = static_cast<long long>(coremedia::kAudioFormatLinearPCM); })));
}

TEST(AVAssetWriterTests, RecommendedSettingsScaleWithThePicture)
{
    auto full = av::recommendedVideoSettings(1080, 1920);
    auto half = av::recommendedVideoSettings(540, 960);
    auto rate = [](const foundation::Dictionary& s) {
        return s.at(av::AVVideoCompressionPropertiesKey).dictionary()->at(av::AVVideoAverageBitRateKey).integer().value_or(0);
    };
    EXPECT_EQ(rate(full), 10'000'000);
    EXPECT_EQ(rate(half), 2'500'000);
    auto stereo = av::recommendedAudioSettings(48000, 2);
    EXPECT_EQ(stereo.at(av::AVEncoderBitRateKey).integer(), 256'000);
    EXPECT_EQ(av::channelLayoutTag(*stereo.at(av::AVChannelLayoutKey).data()), coremedia::kAudioChannelLayoutTag_Stereo);
}

// Whatever format a device profile gives its camera, the writer takes the settings the camera's
// output recommends: scaled by pixel rate alone, the extremes would lie far outside the bit rates
// it accepts (41 bit/s and 1.3 Gbit/s).
TEST(AVAssetWriterTests, TheRecommendedSettingsOfEveryProfileFormatAreTaken)
{
    auto dir = testing_support::makeTempDir("writer");
    auto probe = av::AVAssetWriter::create(foundation::URL::fileURL(dir / "probe.mov")).value();
    for (int w : {av::kProfileMinWidth, av::kProfileMaxWidth})
        for (int h : {av::kProfileMinHeight, av::kProfileMaxHeight})
            for (double fps : {av::kProfileMinFrameRate, av::kProfileMaxFrameRate})
                for (bool portrait : {false, true}) {
                    const int width = portrait ? h : w, height = portrait ? w : h;
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(fps));
                    auto input = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(width, height, fps));
                    EXPECT_EQ(probe->addRefusal(*input), std::nullopt);
                }

    // The smallest one records a playable movie.
    const auto path = dir / "tiny.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video,
        av::recommendedVideoSettings(av::kProfileMinWidth, av::kProfileMinHeight, av::kProfileMinFrameRate));
    ASSERT_TRUE(writer->add(video));
    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    for (int i = 0; i < 3; ++i)
        appendWaiting(*writer, *video, syntheticFrame(av::kProfileMinWidth, av::kProfileMinHeight, i, coremedia::CMTimeAdd(kStart, CMTimeMake(i, 1))));
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed);
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    ASSERT_NE(movie->track(testing_support::TrackKind::video), nullptr);
    EXPECT_EQ(movie->track(testing_support::TrackKind::video)->packets, 3);
}

TEST(AVAssetWriterTests, FileThatCannotBeOpenedFailsTheStart)
{
    auto dir = testing_support::makeTempDir("writer");
    auto target = dir / "elsewhere.mov";
    testing_support::writeFile(target, "keep me");
    std::filesystem::create_symlink(target, dir / "link.mov");
    auto f = makeWriter(dir / "link.mov", false);
    EXPECT_FALSE(f.writer->startWriting());
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);
    EXPECT_TRUE(f.writer->error().has_value());
    EXPECT_EQ(testing_support::readFile(target), "keep me");
    bool called = false;
    std::promise<void> done;
    f.writer->finishWriting([&] {
        called = true;
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(called);
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);

    EXPECT_FALSE(av::AVAssetWriter::create(foundation::URL::fileURL(dir / "missing" / "a.mov")).has_value());
    EXPECT_FALSE(av::AVAssetWriter::create(foundation::URL::parse("https://example.com/a.mov").value()).has_value());
}

// A disk that will not take more used to leave the writer dropping every later picture until it
// was finished, and a file that ended inside its last fragment. A failed write now fails the
// writer at once (its observers hear of it on the writer's queue, with no append or finish to
// wait for), the error names the system's reason, and the file is cut back to its last whole
// fragment, so it plays.
TEST(AVAssetWriterTests, AFailedWriteFailsAtOnceAndLeavesTheMovieUpToItsLastWholeFragment)
{
    auto path = testing_support::makeTempDir("writer") / "full.mov";
    auto f = makeWriter(path, true);
    std::mutex mutex;
    std::vector<std::pair<av::AVAssetWriterStatus, std::thread::id>> told;
    auto observation = f.writer->observeStatus([&](const av::AVAssetWriterStatus& status) {
        std::lock_guard lock(mutex);
        told.emplace_back(status, std::this_thread::get_id());
    });
    auto failedSoFar = [&] {
        std::lock_guard lock(mutex);
        return !told.empty();
    };
    constexpr std::uint64_t kLimit = 150'000; // a few seconds of these pictures
    {
        testing_support::FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(f.writer->startWriting());
        f.writer->startSession(kStart);
        std::int64_t audioFrame = 0;
        int i = 0;
        for (; i < 3000 && !failedSoFar(); ++i) {
            // The writer's queue writes what it holds before each picture: the failure comes from
            // a write, whenever the limit is reached.
            foundation::ManualRunLoop::drain(*f.writer->queue());
            if (failedSoFar())
                break;
            ASSERT_TRUE(f.video->isReadyForMoreMediaData());
            f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i)));
            for (; audioFrame < std::int64_t(i + 1) * 1600; audioFrame += 1024)
                f.audio->append(syntheticTone(48000, 1, 1024, audioFrame, coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000))));
        }
        ASSERT_TRUE(failedSoFar()) << "the limit was never reached in " << i << " pictures";
        EXPECT_GT(i, 30) << "fragments were written before the limit";
    }
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, av::AVAssetWriterStatus::failed);
        EXPECT_NE(told[0].second, std::this_thread::get_id());
    }
    auto error = f.writer->error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code(), EFBIG);
    EXPECT_NE(error->localizedDescription().find("File too large"), std::string::npos) << error->localizedDescription();
    ASSERT_TRUE(error->userInfo().contains(av::AVErrorRecordingSuccessfullyFinishedKey));
    EXPECT_EQ(error->userInfo().at(av::AVErrorRecordingSuccessfullyFinishedKey).boolean(), true);
    // Nothing is refused into a failed writer, and finishing it changes nothing.
    EXPECT_FALSE(f.video->isReadyForMoreMediaData());
    finish(*f.writer);
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::failed);

    // Whole boxes only, the last one a fragment's data, and the movie plays up to there.
    auto boxes = testing_support::topLevelBoxes(path);
    ASSERT_TRUE(boxes) << boxes.error().localizedDescription();
    EXPECT_LE(std::filesystem::file_size(path), kLimit);
    ASSERT_GE(boxes->size(), 4u);
    EXPECT_EQ(boxes->back(), "mdat");
    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    ASSERT_NE(movie->track(TrackKind::video), nullptr);
    EXPECT_GT(movie->track(TrackKind::video)->packets, 15);
    auto pictures = testing_support::decodePictures(path, testing_support::PictureFormat::stored, 1000);
    ASSERT_TRUE(pictures) << pictures.error().localizedDescription();
    EXPECT_EQ(static_cast<std::int64_t>(pictures->size()), movie->track(TrackKind::video)->packets);
}

// Inputs added and metadata set from several threads at once: every input becomes a track of its
// own and nothing is lost.
namespace {

// A disk that takes as long to sync as the test says: each sync waits until released.
struct StuckDisk {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int syncsStarted = 0;
    static inline int syncsEnded = 0;
    static inline std::promise<void> release;
    static inline std::shared_future<void> released;

    static void sync(int fd)
    {
        {
            std::lock_guard lock(mutex);
            ++syncsStarted;
        }
        released.wait();
        ::fdatasync(fd);
        std::lock_guard lock(mutex);
        ++syncsEnded;
        changed.notify_all();
    }
    static int started()
    {
        std::lock_guard lock(mutex);
        return syncsStarted;
    }
};

} // namespace

TEST(AVAssetWriterTests, ADiskThatTakesLongToSyncHoldsUpNeitherTheEncoderNorTheFinish)
{
    auto path = testing_support::makeTempDir("writer") / "slow-disk.mov";
    auto f = makeWriter(path, false);
    StuckDisk::syncsStarted = 0;
    StuckDisk::syncsEnded = 0;
    StuckDisk::release = {};
    StuckDisk::released = StuckDisk::release.get_future().share();
    // A sync after every fragment, each waiting for the disk until the end of the test (before
    // the writer is let go of, which waits for its queue).
    av::detail::MovieMuxer::setFileSyncForTesting(&StuckDisk::sync, std::chrono::steady_clock::duration::zero());
    struct Restore {
        ~Restore()
        {
            StuckDisk::release.set_value();
            // A sync skipped while another was under way is not made up for: once those started
            // have ended, none is left.
            std::unique_lock lock(StuckDisk::mutex);
            EXPECT_TRUE(StuckDisk::changed.wait_for(lock, std::chrono::seconds(60),
                [] { return StuckDisk::syncsEnded == StuckDisk::syncsStarted; }));
            lock.unlock();
            av::detail::MovieMuxer::setFileSyncForTesting(nullptr, {});
        }
    } restore;

    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSession(kStart);
    constexpr int kPictures = 90; // three seconds: six fragments or more
    for (int i = 0; i < kPictures; ++i) {
        // Every picture so far is encoded and its fragment written while the disk still holds
        // the first sync.
        ASSERT_TRUE(testing_support::drainWithin(*f.writer->queue())) << "the writer waited for the disk";
        ASSERT_TRUE(f.video->isReadyForMoreMediaData());
        ASSERT_TRUE(f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i))));
    }
    std::promise<void> done;
    f.writer->finishWriting([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the writer waited for the disk";
    EXPECT_EQ(f.writer->status(), av::AVAssetWriterStatus::completed);
    EXPECT_EQ(StuckDisk::started(), 1) << "one sync at a time, none piled up behind a slow one";
    EXPECT_EQ(testing_support::videoPacketTimes(path).size(), std::size_t(kPictures));
}

TEST(AVAssetWriterTests, ConfigurationFromSeveralThreadsKeepsEveryInput)
{
    auto path = testing_support::makeTempDir("writer") / "threads.mov";
    auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
    auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(kWidth, kHeight));
    std::vector<std::shared_ptr<av::AVAssetWriterInput>> inputs{video};
    for (int i = 0; i < 5; ++i)
        inputs.push_back(av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1)));
    std::latch go(std::ptrdiff_t(inputs.size()) + 1);
    std::vector<std::thread> threads;
    std::vector<char> added(inputs.size(), 0);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            added[i] = writer->add(inputs[i]);
        });
    threads.emplace_back([&] {
        go.arrive_and_wait();
        writer->setMetadata({av::AVMetadataItem::make(av::AVMetadataKeySpaceQuickTimeMetadata,
            av::AVMetadataQuickTimeMetadataKeySoftware, "Bivista")});
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(added.begin(), added.end(), 1), std::ptrdiff_t(inputs.size()));
    auto kept = writer->inputs();
    EXPECT_EQ(std::set(kept.begin(), kept.end()), std::set(inputs.begin(), inputs.end()));

    ASSERT_TRUE(writer->startWriting());
    writer->startSession(kStart);
    for (int i = 0; i < 3; ++i) {
        appendWaiting(*writer, *video, syntheticFrame(kWidth, kHeight, i, frameTime(i)));
        for (std::size_t a = 1; a < inputs.size(); ++a)
            appendWaiting(*writer, *inputs[a], syntheticTone(48000, 1, 1600, i * 1600, frameTime(i)));
    }
    finish(*writer);
    ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed) << writer->error()->localizedDescription();
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->count(testing_support::TrackKind::video), 1);
    EXPECT_EQ(movie->count(testing_support::TrackKind::audio), int(inputs.size()) - 1);
    EXPECT_EQ(testing_support::metadataValue(*movie, "com.apple.quicktime.software"), "Bivista");
}

// An input added while another thread starts the writer is either refused or written: never
// accepted for a track the movie does not have.
TEST(AVAssetWriterTests, InputAddedWhileTheWriterStartsIsWrittenOrRefused)
{
    int addedRounds = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto path = testing_support::makeTempDir("writer") / "start.mov";
        auto writer = av::AVAssetWriter::create(foundation::URL::fileURL(path)).value();
        auto video = av::AVAssetWriterInput::create(av::AVMediaType::video, av::recommendedVideoSettings(64, 64));
        auto audio = av::AVAssetWriterInput::create(av::AVMediaType::audio, av::recommendedAudioSettings(48000, 1));
        ASSERT_TRUE(writer->add(video));
        std::latch go(2);
        bool started = false;
        bool added = false;
        std::thread starter([&] {
            go.arrive_and_wait();
            started = writer->startWriting();
        });
        go.arrive_and_wait();
        added = writer->add(audio);
        starter.join();
        ASSERT_TRUE(started);
        addedRounds += added;
        writer->startSession(kStart);
        appendWaiting(*writer, *video, syntheticFrame(64, 64, 0, kStart));
        if (added)
            appendWaiting(*writer, *audio, syntheticTone(48000, 1, 4800, 0, kStart));
        finish(*writer);
        ASSERT_EQ(writer->status(), av::AVAssetWriterStatus::completed) << writer->error()->localizedDescription();
        auto movie = testing_support::MovieReader::open(path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->count(testing_support::TrackKind::audio), added ? 1 : 0);
    }
    RecordProperty("roundsWhereTheInputWasAdded", addedRounds);
}

// The completion holds the writer and lets go of it on the writer's own queue (the engine's
// recorder does): the writer ends its queue from there and the movie is complete.
TEST(AVAssetWriterTests, ACompletionMayReleaseTheLastReferenceToItsWriter)
{
    auto path = testing_support::makeTempDir("writer") / "released.mov";
    auto f = makeWriter(path, false);
    writeMovie(f, 5, 0);
    auto writer = std::move(f.writer);
    std::promise<void> ownerGone;
    std::promise<av::AVAssetWriterStatus> released;
    writer->finishWriting([writer, owner = ownerGone.get_future().share(), &released]() mutable {
        owner.wait();
        auto status = writer->status();
        writer.reset(); // the last reference: the destructor runs here, on the writer's queue
        released.set_value(status);
    });
    writer.reset();
    ownerGone.set_value();
    auto done = released.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), av::AVAssetWriterStatus::completed);
    auto movie = testing_support::MovieReader::open(path);
    ASSERT_TRUE(movie);
    ASSERT_NE(movie->track(testing_support::TrackKind::video), nullptr);
    EXPECT_EQ(movie->track(testing_support::TrackKind::video)->packets, 5);
}

// The encoders run at the program's priority: a recording that shares its cores with another
// busy process keeps its encoders' share of them (five nice steps lower, they lost two to three
// times as many pictures).
TEST(AVAssetWriterTests, TheWriterQueueRunsAtTheCallersPriority)
{
    errno = 0;
    const int callerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(errno, 0);
    auto f = makeWriter(testing_support::makeTempDir("writer") / "nice.mov", false);
    writeMovie(f, 1, 0);
    std::promise<int> queueNice;
    f.writer->finishWriting([&] { queueNice.set_value(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))); });
    auto nice = queueNice.get_future();
    ASSERT_EQ(nice.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(nice.get(), callerNice);
}

namespace {

std::atomic<long> g_completionsDuringExit{0};


} // namespace

// The recorder's completion runs on the writer's queue and may log after the program has begun to
// exit and destroyed its statics (here it waits for exactly that).
TEST(AVAssetWriterTests, ACompletionMayLogWhileTheProcessExits)
{
    auto path = testing_support::makeTempDir("writer") / "exit.mov";
    EXPECT_EXIT(
        {
            testing_support::holdExitUntil(g_completionsDuringExit, 1, testing_support::ExitHold::untilReached);
            foundation::installLogSink(std::make_shared<testing_support::SilentSink>());
            auto f = makeWriter(path, false);
            writeMovie(f, 3, 0);
            auto writer = std::move(f.writer);
            writer->finishWriting([writer] {
                while (!testing_support::exitIsHeld())
                    std::this_thread::yield();
                foundation::writeLog(foundation::OSLog("com.vantrel.Bivista-Pro", "App"), foundation::OSLogType::info,
                    "The movie was finished while the program exits.");
                g_completionsDuringExit.fetch_add(1);
            });
            writer.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A writer killed while recording leaves a movie that plays up to its last fragment.
TEST(AVAssetWriterE2ETests, KilledWriterLeavesAPlayableMovie)
{
    auto path = testing_support::makeTempDir("writer") / "killed.mov";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto f = makeWriter(path, true);
        f.video->setExpectsMediaDataInRealTime(true);
        f.audio->setExpectsMediaDataInRealTime(true);
        if (!f.writer->startWriting())
            _exit(2);
        f.writer->startSession(kStart);
        auto begin = std::chrono::steady_clock::now();
        std::int64_t audioFrame = 0;
        for (int i = 0;; ++i) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1'000'000 / 30));
            if (f.video->isReadyForMoreMediaData())
                f.video->append(syntheticFrame(kWidth, kHeight, i, frameTime(i)));
            while (audioFrame < std::int64_t(i + 1) * 1600) {
                if (f.audio->isReadyForMoreMediaData())
                    f.audio->append(syntheticTone(48000, 1, 1024, audioFrame, coremedia::CMTimeAdd(kStart, CMTimeMake(audioFrame, 48000))));
                audioFrame += 1024;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writing child ended by itself: " << status;

    auto movie = MovieReader::open(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    const auto* video = movie->track(TrackKind::video);
    ASSERT_NE(video, nullptr);
    // At least 2 s of pictures. A loaded machine may make the real-time child drop pictures when
    // its encoder falls behind, so the count bound is loose; the span is what must hold.
    EXPECT_GE(video->endTime, 2.0);
    EXPECT_GE(video->packets, 30) << "pictures up to " << video->endTime << " s";
}
