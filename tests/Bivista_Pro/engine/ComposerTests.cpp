/*
 * Tests the Composer's frame pipeline with its recording and photo branches replaced by recorders.
 * The Fixture stands in for the capture queues: it calls captureOutput directly and drains the
 * composer queue with a manual run loop, so each delivery has settled before the next line runs.
 * ObservedComposer logs every branch call on that queue, and describe() turns the log into short
 * names that the tests compare with expected sequences. The tests cover how front and back frames
 * pair up, the order in which outputs are served, photos taken during a recording, unmirroring of
 * the front picture, audio queueing, pool sizing, preview hand-off and allocation once the
 * pipeline is warm.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/Composer.h"
#include "platform/avfoundation/PictureConversion.h"
#include "platform/coreimage/Fixtures.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/UserDefaults.h"

using namespace bivista;
using namespace coreimage::testing;
using avfoundation::AVCaptureAudioDataOutput;
using avfoundation::AVCaptureOutput;
using avfoundation::AVCaptureVideoDataOutput;
using avfoundation::AVCaptureVideoOrientation;
using coremedia::CMSampleBufferRef;
using coremedia::CMTime;

namespace {

// One call of a recording or photo branch, as the pipeline made it.
struct BranchCall {
    // The kind of branch called. Drift and audio calls carry only `time`, video calls carry
    // `time`, `output` and `sample`, and photo calls carry only `pictures`.
    enum Kind { drift, video, audio, photos } kind;
    CMTime time{};
    MediaOutput output = MediaOutput::composite;
    // The written sample is kept so that tests can look at its image buffer, timestamp and picture
    // encoding after the frame.
    CMSampleBufferRef sample;
    std::vector<CIImage> pictures;
};

// The composer with its recording and photo branches observed: every call is recorded on the
// Composer queue, and the photo request is still cleared as the real branch does.
class ObservedComposer : public Composer {
public:
    // Passes LayoutComposition::loadMainBundleAsset to the base Composer unchanged; nothing else
    // is added to construction.
    ObservedComposer(std::shared_ptr<coreimage::CIContext> context, std::shared_ptr<const LayoutManager> layout,
        std::shared_ptr<const SavingSettings> settings)
        : Composer(std::move(context), std::move(layout), std::move(settings), &LayoutComposition::loadMainBundleAsset) {}

    // Written only from the overrides below, which the Composer calls on its queue, so tests read
    // it through Fixture::onQueue.
    std::vector<BranchCall> calls;

    // Records first and then calls the base, which is why APhotoDuringARecording can expect
    // isShootingPhoto to be false afterwards.
    void savePhotos(const std::vector<CIImage>& pictures) override
    {
        calls.push_back({BranchCall::photos, {}, {}, {}, pictures});
        Composer::savePhotos(pictures);
    }

protected:
    // Unlike savePhotos, these three overrides do not call the base. No writer or movie is ever
    // touched, and only the order and arguments of the calls remain.
    void compensateDrift(CMTime time) override { calls.push_back({BranchCall::drift, time, {}, {}, {}}); }
    void writeVideo(const CMSampleBufferRef& sample, MediaOutput output) override
    {
        // The time comes from the sample's own presentation timestamp, so tests can check that
        // every branch ran at the back frame's time.
        calls.push_back({BranchCall::video, sample->presentationTimeStamp(), output, sample, {}});
    }
    void writeAudio(CMTime time) override { calls.push_back({BranchCall::audio, time, {}, {}, {}}); }
};

// Collects each composite picture handed to the delegate; an expectation fails if a picture
// arrives off the main queue.
class PreviewReceiver : public ComposerDelegate {
public:
    std::vector<CIImage> pictures;
    void didUpdateCompositeFrame(const CIImage& image) override
    {
        EXPECT_TRUE(foundation::DispatchQueue::main()->isCurrent());
        pictures.push_back(image);
    }
};

// Duration 1/30 s and presentation time frame/30 s, with no decode time; frame 3, for example, is
// presented at 0.1 s.
CMSampleBufferRef videoFrame(const corevideo::CVPixelBufferRef& buffer, std::int64_t frame)
{
    auto format = coremedia::CMFormatDescription::createForImageBuffer(*buffer);
    coremedia::CMSampleTimingInfo timing{coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(frame, 30), coremedia::kCMTimeInvalid};
    return *coremedia::CMSampleBuffer::createReadyWithImageBuffer(buffer, *format, timing);
}

CMSampleBufferRef solidFrame(int width, int height, BGRA color, std::int64_t frame)
{
    return videoFrame(solidBuffer(width, height, color), frame);
}

// 1024 mono 16-bit samples at 48 kHz (2048 zero bytes). Buffer n starts at n·1024/48000 s, so
// buffer 1 starts at about 21.3 ms, and the same index gives the same time on either microphone.
CMSampleBufferRef audioBuffer(std::int64_t frame)
{
    auto format = coremedia::CMFormatDescription::createAudio(coremedia::AudioStreamBasicDescription::linearPCM16(48000, 1));
    return *coremedia::CMSampleBuffer::createAudio(*format, 1024, coremedia::CMTimeMake(frame * 1024, 48000),
        std::vector<std::uint8_t>(2048));
}

// Renders through a fresh context into a new buffer of the given size, so the fixture's own
// context and its counters are left untouched.
corevideo::CVPixelBufferRef render(const CIImage& image, int width, int height)
{
    coreimage::CIContext context;
    auto out = corevideo::CVPixelBuffer::create(width, height);
    context.render(image, *out);
    return out;
}

// Returns false at once if the sizes differ; otherwise every pixel is compared, stopping at the
// first one that differs.
bool samePixels(const corevideo::CVPixelBuffer& a, const corevideo::CVPixelBuffer& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (pixelAt(a, x, y) != pixelAt(b, x, y))
                return false;
    return true;
}

// Members are initialized in declaration order, so defaults exist before layout, and context,
// layout and settings exist before the composer that takes them.
struct Fixture {
    foundation::ManualRunLoop loop;
    // Opened under its own name, so layout changes made by one test stay in these defaults.
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("composer-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    // The composite alone, the front camera mirrored in it, as the application starts.
    std::shared_ptr<SavingSettings> settings = std::make_shared<SavingSettings>();
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    // An ObservedComposer, so every branch call of the pipeline is logged instead of being
    // written.
    std::shared_ptr<ObservedComposer> composer = std::make_shared<ObservedComposer>(context, layout, settings);
    std::shared_ptr<AVCaptureVideoDataOutput> backVideo = AVCaptureVideoDataOutput::create();
    std::shared_ptr<AVCaptureVideoDataOutput> frontVideo = AVCaptureVideoDataOutput::create();
    std::shared_ptr<AVCaptureAudioDataOutput> backAudio = AVCaptureAudioDataOutput::create();
    std::shared_ptr<AVCaptureAudioDataOutput> frontAudio = AVCaptureAudioDataOutput::create();
    std::shared_ptr<PreviewReceiver> preview = std::make_shared<PreviewReceiver>();
    // Shared by both cameras. back() increments it first, while front() reuses the current value,
    // so a front() after back frame 2 is also stamped 2/30 s, and a front() before any back frame
    // is stamped 0.
    std::int64_t frameNumber = 0;

    // Sets a side-by-side layout with switch ab and wires all four data outputs and the preview
    // delegate, the way a running session would.
    Fixture()
    {
        layout->setLayout(LayoutMode::sbs1_1);
        layout->setLayoutSwitch(LayoutSwitch::ab);
        composer->setBackCameraVideoDataOutput(backVideo);
        composer->setFrontCameraVideoDataOutput(frontVideo);
        composer->setBackMicrophoneAudioDataOutput(backAudio);
        composer->setFrontMicrophoneAudioDataOutput(frontAudio);
        composer->setDelegate(preview);
    }
    // The photo path encodes on the global queue; nothing of a test is left running after it.
    ~Fixture() { loop.drain({composer->queue(), foundation::DispatchQueue::global()}); }

    // The manual pump: a delivery as the capture queue makes it, then everything settles.
    void deliver(const std::shared_ptr<AVCaptureOutput>& output, const CMSampleBufferRef& sample)
    {
        // Called on the test thread with no connection. The drain then runs whatever the call
        // posted to the composer queue, so effects can be checked as soon as deliver returns.
        composer->captureOutput(output, sample, nullptr);
        loop.drain({composer->queue()});
    }
    CMSampleBufferRef back(BGRA color = kRed, int width = 32, int height = 48)
    {
        // Returned so tests can compare the written samples with the camera's own buffer and
        // timestamp.
        auto frame = solidFrame(width, height, color, ++frameNumber);
        deliver(backVideo, frame);
        return frame;
    }
    CMSampleBufferRef front(BGRA color = kBlue, int width = 32, int height = 48)
    {
        auto frame = solidFrame(width, height, color, frameNumber);
        deliver(frontVideo, frame);
        return frame;
    }
    // Queue-owned state, read on the queue.
    template <class F>
    auto onQueue(F&& f)
    {
        return composer->queue()->sync(std::forward<F>(f));
    }
    std::vector<BranchCall> calls()
    {
        // Copies the log on the queue, so each call gives a snapshot that later frames do not
        // change.
        return onQueue([&] { return composer->calls; });
    }
    void setRecordingOutputs(std::vector<MediaOutput> outputs)
    {
        // The outputs list is queue-owned state, so it is set from inside the queue just like it
        // is read.
        onQueue([&] {
            composer->setCurrentVideoRecordingOutputs(outputs);
            return 0;
        });
    }
};

// Maps each call to a name, with photos showing their picture count; a photo call with three
// pictures, for example, becomes "photos(3)".
std::vector<std::string> describe(const std::vector<BranchCall>& calls)
{
    std::vector<std::string> names;
    for (const auto& call : calls) {
        switch (call.kind) {
        case BranchCall::drift:
            names.push_back("drift");
            break;
        case BranchCall::audio:
            names.push_back("audio");
            break;
        case BranchCall::photos:
            names.push_back("photos(" + std::to_string(call.pictures.size()) + ")");
            break;
        case BranchCall::video:
            // Any output other than composite or back is named front.
            names.push_back(call.output == MediaOutput::composite ? "video composite"
                    : call.output == MediaOutput::back          ? "video back"
                                                                : "video front");
            break;
        }
    }
    return names;
}

} // namespace

// Checks the initial state: the queue label, portrait orientation, both flags off, composite-only
// recording, no stored frame, and no pool before the first frame has been composed.
TEST(ComposerTests, StartsAsTheSystemExpects)
{
    Fixture f;
    EXPECT_EQ(f.composer->queue()->label(), "Composer queue");
    EXPECT_EQ(f.composer->videoOrientation(), AVCaptureVideoOrientation::portrait);
    EXPECT_FALSE(f.composer->isRecording());
    EXPECT_FALSE(f.composer->isShootingPhoto());
    EXPECT_TRUE(f.composer->renderingEnabled());
    EXPECT_EQ(f.onQueue([&] { return f.composer->currentVideoRecordingOutputs(); }), std::vector<MediaOutput>{MediaOutput::composite});
    EXPECT_FALSE(f.composer->compositeFrame().has_value());
    EXPECT_EQ(f.onQueue([&] { return f.composer->outputPixelBufferPool(); }), nullptr);
}

TEST(ComposerTests, NoFrontFrameGivesNoPreview)
{
    Fixture f;
    // With no front frame stored, back frames compose nothing, so there is no preview and no
    // stored composite.
    f.back();
    f.back();
    EXPECT_TRUE(f.preview->pictures.empty());
    EXPECT_FALSE(f.composer->compositeFrame().has_value());

    // A front frame alone produces nothing; the next back frames compose with it, each of them
    // while nothing is recorded.
    f.front();
    EXPECT_TRUE(f.preview->pictures.empty());
    f.back(kRed);
    f.back(kGreen);
    ASSERT_EQ(f.preview->pictures.size(), 2u);
    // Not recording, so the frames reach the preview only and no branch is called.
    EXPECT_TRUE(f.calls().empty());

    // Side by side, back on top: the upper half is the back picture, the lower half the front one.
    auto shown = render(f.preview->pictures[1], 32, 48);
    EXPECT_EQ(pixelAt(*shown, 16, 40), kGreen);
    EXPECT_EQ(pixelAt(*shown, 16, 8), kBlue);
    // The pool exists only once a frame has been composed.
    auto pool = f.onQueue([&] { return f.composer->outputPixelBufferPool(); });
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->minimumBufferCount(), 6u); // filled for a recording's writers to fall behind a little
}

TEST(ComposerTests, RenderingOffDropsEverythingAlsoWhileRecording)
{
    Fixture f;
    // The flags are set directly. With the branches observed, no writer is needed to make the
    // pipeline behave as if recording.
    f.composer->setIsRecording(true);
    f.composer->setRenderingEnabled(false);
    f.front();
    f.back();
    f.deliver(f.backAudio, audioBuffer(0));
    f.deliver(f.frontAudio, audioBuffer(0));
    EXPECT_TRUE(f.preview->pictures.empty());
    EXPECT_TRUE(f.calls().empty());
    // Nothing was kept either: no front frame and no audio on either microphone.
    EXPECT_TRUE(f.onQueue([&] {
        return f.composer->currentFrontCameraSampleBuffer() == nullptr && f.composer->currentBackAudioSampleBuffers().empty()
            && f.composer->currentFrontAudioSampleBuffers().empty();
    }));

    // Back on: the front frame was dropped too, so a back frame still has nothing to compose with.
    f.composer->setRenderingEnabled(true);
    f.back();
    EXPECT_TRUE(f.preview->pictures.empty());
}

TEST(ComposerTests, WhileRecordingAFrontFrameServesOneBackFrameOnly)
{
    Fixture f;
    // Recording is on, so the first back frame uses up the front frame.
    f.composer->setIsRecording(true);
    f.front();
    f.back();
    f.back();
    EXPECT_EQ(f.preview->pictures.size(), 1u);
    // One set of drift, composite and audio calls for the first back frame; the second back frame,
    // having no front frame, adds nothing.
    EXPECT_EQ(describe(f.calls()), (std::vector<std::string>{"drift", "video composite", "audio"}));

    f.front();
    f.back();
    EXPECT_EQ(f.preview->pictures.size(), 2u);
    // Six calls: two sets of three, one for each front–back pair.
    EXPECT_EQ(f.calls().size(), 6u);
}

// Composite, back and front are served in that order whatever order the list gives. A repeated
// back is served once, and an empty list still compensates drift and writes audio.
TEST(ComposerTests, OutputsAreServedCompositeBackFrontWhateverTheListsOrder)
{
    struct Case {
        std::vector<MediaOutput> list;
        std::vector<std::string> expected;
    } cases[] = {
        {{MediaOutput::front, MediaOutput::composite}, {"drift", "video composite", "video front", "audio"}},
        {{MediaOutput::front, MediaOutput::back, MediaOutput::composite},
            {"drift", "video composite", "video back", "video front", "audio"}},
        {{MediaOutput::back, MediaOutput::back}, {"drift", "video back", "audio"}},
        {{}, {"drift", "audio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        Fixture f;
        f.composer->setIsRecording(true);
        f.setRecordingOutputs(c.list);
        f.front();
        auto back = f.back();
        auto calls = f.calls();
        EXPECT_EQ(describe(calls), c.expected);
        for (const auto& call : calls) {
            if (call.kind == BranchCall::photos)
                continue;
            // Every non-photo call carries the back frame's timestamp, since the back frame drives
            // the pipeline's clock.
            EXPECT_EQ(call.time, back->presentationTimeStamp());
            if (call.kind != BranchCall::video)
                continue;
            if (call.output == MediaOutput::back) {
                // The back output is written with the back frame's own buffer. Composite and front
                // outputs get buffers at the back frame's size (32×48) and reuse its format
                // description.
                EXPECT_EQ(call.sample->imageBuffer(), back->imageBuffer()); // the camera's own buffer, untouched
            } else {
                auto image = call.sample->imageBuffer();
                ASSERT_NE(image, nullptr);
                EXPECT_EQ(image->width(), 32);
                EXPECT_EQ(image->height(), 48);
                EXPECT_EQ(call.sample->formatDescription(), back->formatDescription());
            }
        }
    }
}

TEST(ComposerTests, APhotoDuringARecordingFeedsBothBranchesFromOneFrame)
{
    Fixture f;
    // Together with the composite enabled at start, three outputs are enabled, which is why the
    // photo call carries three pictures: composite first, then back.
    f.settings->enable(MediaOutput::back);
    f.settings->enable(MediaOutput::front);
    f.composer->setIsRecording(true);
    f.composer->setIsShootingPhoto(true);
    f.front(kBlue);
    auto back = f.back(kRed);

    auto calls = f.calls();
    ASSERT_EQ(describe(calls), (std::vector<std::string>{"drift", "video composite", "audio", "photos(3)"}));
    EXPECT_FALSE(f.composer->isShootingPhoto());
    // The photo's composite is the very picture written to the movie for this frame, and its back
    // picture is the camera's own.
    auto written = calls[1].sample->imageBuffer();
    auto photo = render(calls[3].pictures[0], 32, 48);
    // Compares the recorded movie buffer with a rendering of the photo's composite, pixel by
    // pixel.
    EXPECT_TRUE(samePixels(*written, *photo));
    EXPECT_EQ(calls[3].pictures[1].pixelBuffer(), back->imageBuffer());

    // The request is used up: the next frame only records.
    f.front();
    f.back();
    // Seven calls: the four from the photo frame plus drift, composite and audio for the next
    // pair.
    EXPECT_EQ(describe(f.calls()).size(), 7u);
    EXPECT_EQ(f.calls().back().kind, BranchCall::audio);
}

TEST(ComposerTests, APhotoWithNoOutputEnabledStillCallsThePhotoPath)
{
    Fixture f;
    // With the only enabled output disabled, the photo call still happens, with no pictures.
    f.settings->disable(MediaOutput::composite);
    f.composer->setIsShootingPhoto(true);
    f.front();
    f.back();
    EXPECT_EQ(describe(f.calls()), std::vector<std::string>{"photos(0)"});
    // Without a recording the front frame is used up by the photo as well.
    f.back();
    // The second back frame finds no front frame, so the preview still holds the one picture from
    // the first pair.
    EXPECT_EQ(f.preview->pictures.size(), 1u);
}

TEST(ComposerTests, SavedFrontIsUnmirroredForTheSavingOrientation)
{
    // A front picture with a red top-left quarter on blue: up-mirrored moves the red to the top
    // right, down-mirrored to the bottom left.
    auto quarter = [](int x, int y) { return x < 16 && y >= 24 ? kRed : kBlue; };
    struct Pixel {
        int x, y;
    };
    // Probe points for the red quarter as delivered, after an up-mirror and after a down-mirror,
    // in 32×48 pixels.
    constexpr Pixel kAsDelivered{8, 40}, kUpMirrored{24, 40}, kDownMirrored{8, 8};
    struct Case {
        AVCaptureVideoOrientation orientation;
        bool mirrorInComposite;
        Pixel composite, front;
    } cases[] = {
        {AVCaptureVideoOrientation::portrait, false, kUpMirrored, kUpMirrored},
        {AVCaptureVideoOrientation::portraitUpsideDown, false, kUpMirrored, kUpMirrored},
        {AVCaptureVideoOrientation::landscapeRight, false, kDownMirrored, kDownMirrored},
        {AVCaptureVideoOrientation::landscapeLeft, false, kDownMirrored, kDownMirrored},
        // Mirrored in the saved composite: the composite is the preview's, the front still turns.
        {AVCaptureVideoOrientation::landscapeRight, true, kAsDelivered, kDownMirrored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.orientation) << (c.mirrorInComposite ? " mirrored" : ""));
        Fixture f;
        f.settings->enable(MediaOutput::front);
        f.settings->setMirrorFrontCameraInCompositeSaved(c.mirrorInComposite);
        f.layout->setLayout(LayoutMode::pipNone);
        f.layout->setLayoutSwitch(LayoutSwitch::ba); // the composite is the front picture alone
        f.composer->setVideoOrientation(c.orientation);
        f.composer->setIsShootingPhoto(true);
        // The front frame is stamped 0 and delivered before back frame 1, which composes with it.
        f.deliver(f.frontVideo, videoFrame(makeBuffer(32, 48, quarter), 0));
        f.back();
        auto calls = f.calls();
        // Not recording, so the photo call is the only branch call.
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].pictures.size(), 2u);
        EXPECT_EQ(pixelAt(*render(calls[0].pictures[0], 32, 48), c.composite.x, c.composite.y), kRed);
        EXPECT_EQ(pixelAt(*render(calls[0].pictures[1], 32, 48), c.front.x, c.front.y), kRed);
        // The preview keeps the delivered (mirrored) front picture.
        EXPECT_EQ(pixelAt(*render(f.preview->pictures.at(0), 32, 48), kAsDelivered.x, kAsDelivered.y), kRed);
    }
}

TEST(ComposerTests, TheMoviesConvertTheBackPictureOnceAndUnmirrorTheFrontWhileConverting)
{
    // Three movies of a picture in picture with the back picture as the main one: the composite
    // takes the back movie's conversion outside its window, the front movie is the camera's own
    // buffer flipped while converted. Each movie's planes must be those of converting the picture
    // it shows on its own.
    auto planesOf = [](const corevideo::CVPixelBuffer& picture, const coremedia::CMPictureEncoding& encoding) {
        // 4:2:0 planar sizes: luma w·h and two chroma planes of ceil(w/2)·ceil(h/2) each. For
        // 360×640 that is 230400 + 2·180·320 = 345600 bytes.
        const int w = picture.width(), h = picture.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<std::uint8_t> planes(std::size_t(w * h + 2 * cw * ch));
        std::vector<std::uint8_t> scratch;
        // Converts the picture using the given encoding. Comparing the result with a conversion
        // under a default encoding shows whether that encoding reproduces the plain picture.
        avfoundation::convertPicture(picture.baseAddress(), std::ptrdiff_t(picture.bytesPerRow()), w, h, encoding,
            {planes.data(), w, planes.data() + w * h, cw, planes.data() + w * h + cw * ch, cw, false}, scratch);
        return planes;
    };
    auto quarter = [](int x, int y) { return x < 180 && y >= 320 ? kRed : kBlue; };
    // Each channel comes from the coordinates truncated to a byte, so x = 300 gives 44. The
    // pattern repeats every 256 pixels but still varies in both directions.
    auto pattern = [](int x, int y) { return BGRA {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255}; };
    struct Case {
        AVCaptureVideoOrientation orientation;
        coreimage::CGImagePropertyOrientation unmirrored;
        bool mirrorInComposite;
    } cases[] = {
        {AVCaptureVideoOrientation::portrait, coreimage::CGImagePropertyOrientation::upMirrored, true},
        {AVCaptureVideoOrientation::landscapeRight, coreimage::CGImagePropertyOrientation::downMirrored, true},
        {AVCaptureVideoOrientation::portrait, coreimage::CGImagePropertyOrientation::upMirrored, false}, // composed anew for saving
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.orientation) << (c.mirrorInComposite ? " mirrored" : ""));
        Fixture f;
        f.settings->setMirrorFrontCameraInCompositeSaved(c.mirrorInComposite);
        f.layout->setLayout(LayoutMode::pipSquare);
        f.composer->setVideoOrientation(c.orientation);
        f.composer->setIsRecording(true);
        f.setRecordingOutputs({MediaOutput::composite, MediaOutput::back, MediaOutput::front});
        auto frontPicture = makeBuffer(360, 640, quarter);
        auto backPicture = makeBuffer(360, 640, pattern);
        // Both frames share the same timestamp, so the back frame composes with this front frame.
        f.deliver(f.frontVideo, videoFrame(frontPicture, 1));
        f.deliver(f.backVideo, videoFrame(backPicture, 1));
        std::map<MediaOutput, CMSampleBufferRef> written;
        for (const auto& call : f.calls())
            if (call.kind == BranchCall::video)
                written[call.output] = call.sample;
        // One sample for each of the three outputs.
        ASSERT_EQ(written.size(), 3u);

        const auto& composite = written[MediaOutput::composite];
        EXPECT_EQ(composite->pictureEncoding().base, backPicture);
        EXPECT_GT(composite->pictureEncoding().changedWidth, 0);
        // The composite, built partly from the back picture's conversion, must match a plain
        // conversion of its own buffer.
        EXPECT_EQ(planesOf(*composite->imageBuffer(), composite->pictureEncoding()), planesOf(*composite->imageBuffer(), {}));

        const auto& back = written[MediaOutput::back];
        EXPECT_EQ(back->imageBuffer(), backPicture);
        EXPECT_EQ(back->pictureEncoding().base, backPicture);
        EXPECT_EQ(planesOf(*backPicture, back->pictureEncoding()), planesOf(*backPicture, {}));

        const auto& front = written[MediaOutput::front];
        EXPECT_EQ(front->imageBuffer(), frontPicture) << "no unmirrored copy is rendered";
        auto unmirrored = render(CIImage(frontPicture).oriented(c.unmirrored), 360, 640);
        // The front movie's planes, converted from the mirrored camera buffer with its encoding,
        // must equal a plain conversion of a rendered, reoriented copy.
        EXPECT_EQ(planesOf(*frontPicture, front->pictureEncoding()), planesOf(*unmirrored, {}));
    }
}

TEST(ComposerTests, AudioIsQueuedOnlyWhileRecordingByMicrophone)
{
    Fixture f;
    // Not yet recording: the buffer is dropped, not queued.
    f.deliver(f.backAudio, audioBuffer(0));
    EXPECT_TRUE(f.onQueue([&] { return f.composer->currentBackAudioSampleBuffers().empty(); }));
    f.composer->setIsRecording(true);
    // fr has the same timestamp as b1, since both are built from index 1.
    auto b1 = audioBuffer(1), b2 = audioBuffer(2), fr = audioBuffer(1);
    f.deliver(f.backAudio, b1);
    f.deliver(f.frontAudio, fr);
    f.deliver(f.backAudio, b2);
    f.onQueue([&] {
        // Each microphone keeps its own queue in arrival order.
        EXPECT_EQ(f.composer->currentBackAudioSampleBuffers(), (Composer::SampleBuffers{b1, b2}));
        EXPECT_EQ(f.composer->currentFrontAudioSampleBuffers(), (Composer::SampleBuffers{fr}));
        // Resetting the sync state empties the queues.
        f.composer->resetSyncState();
        EXPECT_TRUE(f.composer->currentBackAudioSampleBuffers().empty());
        return 0;
    });
}

TEST(ComposerTests, ThePoolFollowsTheBackFramesSize)
{
    Fixture f;
    f.composer->setIsRecording(true);
    f.front(kBlue, 32, 48);
    f.back(kRed, 32, 48);
    f.front(kBlue, 40, 30);
    f.back(kRed, 40, 30); // a lens change: another frame size
    auto calls = f.calls();
    ASSERT_EQ(describe(calls), (std::vector<std::string>{"drift", "video composite", "audio", "drift", "video composite", "audio"}));
    // calls[4] is the composite written for the second, larger pair.
    EXPECT_EQ(calls[4].sample->imageBuffer()->width(), 40);
    EXPECT_EQ(calls[4].sample->imageBuffer()->height(), 30);
    auto pool = f.onQueue([&] { return f.composer->outputPixelBufferPool(); });
    // The pool is recreated at the new back frame size.
    EXPECT_EQ(pool->width(), 40);
    EXPECT_EQ(pool->height(), 30);
}

TEST(ComposerTests, PreviewHandOffTellsOnlyALiveDelegateOfAPicture)
{
    Fixture f;
    // An empty frame is stored but not delivered; only the picture that follows is counted.
    f.composer->setCompositeFrame(std::nullopt);
    f.composer->setCompositeFrame(CIImage(solidBuffer(4, 4, kRed)));
    EXPECT_TRUE(f.preview->pictures.empty()); // delivered on the main queue, not at once
    f.loop.runUntilIdle();
    EXPECT_EQ(f.preview->pictures.size(), 1u);

    // With an empty weak delegate, the picture is still stored but reaches no one.
    f.composer->setDelegate(std::weak_ptr<ComposerDelegate>());
    f.composer->setCompositeFrame(CIImage(solidBuffer(4, 4, kRed)));
    f.loop.runUntilIdle();
    EXPECT_EQ(f.preview->pictures.size(), 1u);
    EXPECT_TRUE(f.composer->compositeFrame().has_value());
}

TEST(ComposerTests, AWaitingPreviewHandOverTakesOnlyTheNewestPictureAndLetsTheOlderGo)
{
    Fixture f;
    // The weak pointer shows whether the first buffer outlives its replacement; the inner block
    // drops the test's own reference.
    std::weak_ptr<corevideo::CVPixelBuffer> older;
    {
        auto buffer = solidBuffer(4, 4, kRed);
        older = buffer;
        f.composer->setCompositeFrame(CIImage(std::move(buffer)));
    }
    auto newest = solidBuffer(4, 4, kBlue);
    f.composer->setCompositeFrame(CIImage(newest));
    EXPECT_TRUE(older.expired()) << "a busy main queue holds no queue of camera buffers";
    f.loop.runUntilIdle();
    ASSERT_EQ(f.preview->pictures.size(), 1u);
    // The delegate receives only the newest picture, once.
    EXPECT_EQ(f.preview->pictures[0].pixelBuffer(), newest);

    // The next picture is handed over again.
    f.composer->setCompositeFrame(CIImage(solidBuffer(4, 4, kRed)));
    f.loop.runUntilIdle();
    EXPECT_EQ(f.preview->pictures.size(), 2u);
}

TEST(ComposerTests, WhileSavingThePreviewGetsTheRenderedPictureWhenItIsThePreviewsOwn)
{
    struct Case {
        const char* name;
        bool recording;
        bool mirrorFrontInSaved;
        bool renderedBuffer;
    };
    // Each case records its own composite; the rendered bytes of the first case become the
    // reference for the rest.
    const Case cases[] = {
        {"not saving: the recipe, composed when the preview renders", false, true, false},
        {"recording the preview's picture: the rendered buffer", true, true, true},
        {"recording an unmirrored front: the preview's own recipe", true, false, false},
    };
    std::vector<std::uint8_t> firstShown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.settings->setMirrorFrontCameraInCompositeSaved(c.mirrorFrontInSaved);
        f.composer->setIsRecording(c.recording);
        f.front();
        f.back();
        f.loop.runUntilIdle();
        ASSERT_EQ(f.preview->pictures.size(), 1u);
        const auto& picture = f.preview->pictures[0];
        // A pixel buffer means the preview got the rendered buffer; none means it got a recipe to
        // render itself.
        EXPECT_EQ(picture.pixelBuffer() != nullptr, c.renderedBuffer);
        // Either way the preview shows the same composite.
        auto shown = corevideo::CVPixelBuffer::create(32, 48);
        f.context->render(picture, *shown);
        // Copies 48 rows at the buffer's row stride, padding included, so the comparison covers
        // the whole memory.
        std::vector<std::uint8_t> bytes(shown->baseAddress(), shown->baseAddress() + shown->bytesPerRow() * 48);
        if (firstShown.empty())
            firstShown = bytes;
        EXPECT_EQ(bytes, firstShown);
    }
}

TEST(ComposerTests, AWarmPipelineAllocatesNoPixelMemory)
{
    Fixture f;
    f.composer->setIsRecording(true);
    f.setRecordingOutputs({MediaOutput::composite, MediaOutput::front});
    // One front–back pair; afterwards everything the test holds is dropped, so only the composer's
    // own references remain.
    auto frame = [&] {
        f.front();
        f.back();
        f.onQueue([&] {
            f.composer->calls.clear(); // the observed samples would otherwise keep pool buffers
            return 0;
        });
        // So would the preview's pictures, which are the rendered buffers while recording.
        f.preview->pictures.clear();
    };
    // Three warm-up pairs before the counts are taken.
    for (int i = 0; i < 3; ++i)
        frame();
    auto pool = f.onQueue([&] { return f.composer->outputPixelBufferPool(); });
    const auto buffers = pool->allocatedBufferCount();
    // Filled when made, for a recording's writers to fall a few pictures behind without the pool
    // growing; far more than the composite and the front of a warm pipeline need.
    EXPECT_EQ(buffers, 6u);
    // Counted before the twenty further pairs, so any scratch growth during them fails the test.
    const auto scratch = f.context->scratchAllocationCount();
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(pool->allocatedBufferCount(), buffers);
    EXPECT_EQ(f.context->scratchAllocationCount(), scratch);
}

TEST(ComposerTests, ServesTheCaptureOutputsAsTheirDelegate)
{
    // Wired as the camera manager wires it: both cameras on one capture queue, both microphones
    // on another, the composer the delegate of all four.
    Fixture f;
    // Two distinct queues, even though both carry the same label.
    auto videoQueue = foundation::DispatchQueue::create("Camera data output queue");
    auto audioQueue = foundation::DispatchQueue::create("Camera data output queue");
    f.backVideo->setSampleBufferDelegate(f.composer, videoQueue);
    f.frontVideo->setSampleBufferDelegate(f.composer, videoQueue);
    f.backAudio->setSampleBufferDelegate(f.composer, audioQueue);
    f.frontAudio->setSampleBufferDelegate(f.composer, audioQueue);
    f.composer->setIsRecording(true);

    // The front frame is drained first, so the back frame delivered afterwards finds it, along
    // with the back microphone's buffer delivered just before it.
    f.frontVideo->deliver(solidFrame(32, 48, kBlue, 1), nullptr);
    f.loop.drain({videoQueue, f.composer->queue()});
    f.backAudio->deliver(audioBuffer(1), nullptr);
    f.backVideo->deliver(solidFrame(32, 48, kRed, 1), nullptr);
    f.loop.drain({videoQueue, audioQueue, f.composer->queue()});

    EXPECT_EQ(f.preview->pictures.size(), 1u);
    EXPECT_EQ(describe(f.calls()), (std::vector<std::string>{"drift", "video composite", "audio"}));
    // The back microphone's buffer is still queued after the frame, because the observed
    // writeAudio only records the call.
    EXPECT_EQ(f.onQueue([&] { return f.composer->currentBackAudioSampleBuffers().size(); }), 1u);
}
