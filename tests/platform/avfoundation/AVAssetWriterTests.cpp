// What a writer makes of what it is given: the movie's tracks, times and pictures, the encoders
// prepared ahead, and the settings and appends it accepts. Its queue under pressure and across
// threads is AVAssetWriterQueueTests'.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/avfoundation/detail/MovieMuxer.h"
#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/foundation/DispatchQueue.h"
#include "support/TempHome.h"
#include "tests/platform/avfoundation/WriterFixture.h"
#include "tests/support/MovieReader.h"

using namespace writer_testing;
using testing_support::MovieReader;
using testing_support::TrackKind;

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

