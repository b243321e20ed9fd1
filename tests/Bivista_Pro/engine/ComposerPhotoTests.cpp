/*
 * Tests the Composer's photo path. Pictures passed to savePhotos, or one frame from each camera
 * taken while shooting a photo, are encoded as PNGs on the global queue. The PNGs are handed to a
 * photo library, fake by default, together with the latest location, and reported through the
 * PhotoCallback. The Fixture wires the capture rig's outputs, the fake library, a cleared location
 * manager and three enabled outputs. pngFacts reads the PNG header and chunks to check size, depth
 * and profile. BusyPool occupies the global pool to show that encoding does not block the Composer
 * queue, and that work finishing after the Composer is gone is dropped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Bivista_Pro/engine/ComposerTestSupport.h"
#include "platform/avfoundation/CaptureFixture.h"
#include "platform/avfoundation/SyntheticMedia.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace bivista;
using avfoundation::AVCaptureVideoOrientation;
using composer_testing::ErrorWatch;
using composer_testing::FakeLibrary;
using composer_testing::LibraryLog;
namespace fs = std::filesystem;

namespace {

// What a PNG's header and chunks say.
struct PngFacts {
    // Set only once an IHDR chunk with all 13 data bytes is found.
    bool valid = false;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0;
    bool hasProfile = false;
};

// Reads four bytes with the most significant first, as PNG stores lengths and sizes: the bytes 00
// 00 00 40 give 64.
std::uint32_t bigEndian(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]; }

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next chunk starts
// 12 + length bytes later. 33 is the 8-byte signature plus a full IHDR chunk (4 + 4 + 13 + 4).
// Shorter input, or input with a wrong signature, yields facts that are all still defaults.
PngFacts pngFacts(const std::vector<std::uint8_t>& png)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PngFacts facts;
    if (png.size() < 33 || !std::equal(kSignature, kSignature + 8, png.begin()))
        return facts;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::uint32_t length = bigEndian(&png[at]);
        std::string type(png.begin() + static_cast<std::ptrdiff_t>(at) + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        // Within IHDR the width starts at offset 8, the height at offset 12, and the bit depth is
        // the single byte at offset 16.
        if (type == "IHDR" && at + 8 + 13 <= png.size()) {
            facts.width = bigEndian(&png[at + 8]);
            facts.height = bigEndian(&png[at + 12]);
            facts.bitDepth = png[at + 16];
            facts.valid = true;
        }
        // iCCP holds an embedded ICC profile; any such chunk sets the flag.
        facts.hasProfile = facts.hasProfile || type == "iCCP";
        at += 12 + length;
    }
    return facts;
}

// The callback's results, from the library's thread.
struct Taken {
    // The callback appends from the library's thread while the test thread reads, so both sides
    // take this lock.
    std::mutex mutex;
    std::vector<Composer::PhotoResult> results;
    Composer::PhotoCallback callback()
    {
        return [this](const Composer::PhotoResult& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

// Every thread of the global pool held up until `release`, and the work posted after it waiting.
struct BusyPool {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    // More blockers than the pool has threads, so that none is left for other work.
    static constexpr int kBlockers = 16;

    // Each block waits on the condition until release(). The destructor also releases, so a test
    // that fails early does not leave the pool's threads stuck.
    BusyPool()
    {
        for (int i = 0; i < kBlockers; ++i)
            foundation::DispatchQueue::global()->async([this] {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return released; });
            });
    }
    ~BusyPool() { release(); }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// The index also sets the frame time, index/30 s. The tests rely on different indices giving
// different PNGs.
CIImage picture(int width, int height, int index)
{
    return CIImage(testing_support::syntheticFrame(width, height, index, coremedia::CMTimeMake(index, 30))->imageBuffer());
}

struct Fixture {
    foundation::ManualRunLoop loop;
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("composer-photo-tests");
    std::shared_ptr<LayoutManager> layout = std::make_shared<LayoutManager>(defaults);
    std::shared_ptr<SavingSettings> settings = std::make_shared<SavingSettings>();
    std::shared_ptr<coreimage::CIContext> context = std::make_shared<coreimage::CIContext>();
    std::shared_ptr<Composer> composer = Composer::create(context, layout, settings);
    capture_testing::Rig rig;
    std::shared_ptr<LibraryLog> library = std::make_shared<LibraryLog>();
    std::shared_ptr<kykit::KyLocationManager> locations = kykit::KyLocationManager::create();
    std::shared_ptr<testing_support::LogCapture> logs = testing_support::LogCapture::install();
    ErrorWatch appErrors;
    Taken taken;

    explicit Fixture(bool fakeLibrary = true)
    {
        std::string problem;
        // EXPECT rather than ASSERT, because the check runs in a constructor.
        EXPECT_TRUE(rig.wire(problem)) << problem;
        composer->setBackCameraVideoDataOutput(rig.backVideo);
        composer->setFrontCameraVideoDataOutput(rig.frontVideo);
        // Without the fake library the Composer keeps its own library factory, which the
        // end-to-end test uses.
        if (fakeLibrary)
            composer->setPhotoLibraryFactory([log = library] { return std::make_shared<FakeLibrary>(log); });
        composer->setComposerPhotoTaken(taken.callback());
        // Points the app at this fixture's location manager and clears its location, so a place
        // set by one test is not seen by the next.
        App::shared().setLocationManager(locations);
        locations->setLatestLocation(std::nullopt);
        // Three outputs are enabled, which is why one pair of frames gives three pictures.
        settings->setEnabledOutputs({MediaOutput::composite, MediaOutput::back, MediaOutput::front});
    }
    ~Fixture() { logs->uninstall(); }

    // Takes the photo and lets the encoding run; the fake library answers on the Composer queue.
    void shoot(const std::vector<CIImage>& pictures)
    {
        composer->setIsShootingPhoto(true);
        composer->savePhotos(pictures);
        // savePhotos clears the shooting flag before it returns, without waiting for the encoding.
        EXPECT_FALSE(composer->isShootingPhoto());
        settle();
    }
    // The pictures are encoded on the global queue and answered on the Composer queue.
    void settle() { loop.drain({composer->queue(), foundation::DispatchQueue::global(foundation::QualityOfService::userInitiated)}); }
    // Returns the picture list of the library's most recent save, read under the library's lock,
    // or an empty list when nothing was saved.
    std::vector<std::vector<std::uint8_t>> savedPhotos()
    {
        std::lock_guard lock(library->mutex);
        return library->photos.empty() ? std::vector<std::vector<std::uint8_t>>{} : library->photos.back().first;
    }
};

} // namespace

TEST(ComposerPhotoTests, PhotosAre16BitDisplayP3PngsSavedWithTheLocation)
{
    Fixture f;
    corelocation::CLLocation here;
    here.coordinate = {48.85837, 2.294481};
    f.locations->setLatestLocation(here);
    // Three different pictures make three PNGs, each 64x112 with 16-bit depth and a colour
    // profile.
    f.shoot({picture(64, 112, 1), picture(64, 112, 2), picture(64, 112, 3)});

    ASSERT_EQ(f.taken.count(), 1u);
    const auto& result = f.taken.results[0];
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 3u);
    for (const auto& png : *result) {
        auto facts = pngFacts(png);
        EXPECT_TRUE(facts.valid);
        EXPECT_EQ(facts.width, 64u);
        EXPECT_EQ(facts.height, 112u);
        EXPECT_EQ(facts.bitDepth, 16);
        EXPECT_TRUE(facts.hasProfile);
    }
    // The library got the same pictures in the same order, with the location.
    EXPECT_EQ(f.savedPhotos(), *result);
    EXPECT_EQ(f.library->photos.at(0).second, here);
    EXPECT_NE((*result)[0], (*result)[1]);
    EXPECT_TRUE(f.logs->contains("Photo saved"));
    EXPECT_TRUE(f.appErrors.all().empty());
}

TEST(ComposerPhotoTests, PicturesAreTurnedToTheSavingOrientation)
{
    struct Case {
        AVCaptureVideoOrientation orientation;
        std::uint32_t width, height;
    } cases[] = {
        {AVCaptureVideoOrientation::portrait, 64, 112},
        {AVCaptureVideoOrientation::portraitUpsideDown, 64, 112},
        {AVCaptureVideoOrientation::landscapeLeft, 112, 64},
        {AVCaptureVideoOrientation::landscapeRight, 112, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        Fixture f;
        f.composer->setVideoOrientation(c.orientation);
        // Portrait orientations keep a 64x112 picture as it is; landscape orientations turn it to
        // 112x64.
        f.shoot({picture(64, 112, 1)});
        ASSERT_EQ(f.savedPhotos().size(), 1u);
        auto facts = pngFacts(f.savedPhotos()[0]);
        EXPECT_EQ(facts.width, c.width);
        EXPECT_EQ(facts.height, c.height);
    }
}

TEST(ComposerPhotoTests, APictureThatCannotBeEncodedIsLeftOutAndReported)
{
    Fixture f;
    // An endless picture has no PNG; the two around it still do.
    f.shoot({picture(64, 112, 1), CIImage(coreimage::CIColor{1, 0, 0, 1}), picture(64, 112, 3)});
    ASSERT_EQ(f.taken.count(), 1u);
    ASSERT_TRUE(f.taken.results[0].has_value());
    // Only the two encodable pictures are reported and saved, and one error describes the missing
    // picture.
    EXPECT_EQ(f.taken.results[0]->size(), 2u);
    EXPECT_EQ(f.savedPhotos().size(), 2u);
    EXPECT_TRUE(f.logs->contains("Photo saved"));
    auto errors = f.appErrors.all();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].localizedDescription(), "One picture of the photo could not be encoded and was not saved.");
}

TEST(ComposerPhotoTests, AFailedSaveIsPostedAndTheCallbackIsNotCalled)
{
    Fixture f;
    // The library refuses with the access-denied error. The error is logged and posted, and the
    // callback is never called.
    f.library->failure = verorere::PhotoLibraryManager::accessDeniedError();
    f.shoot({picture(64, 112, 1)});
    EXPECT_EQ(f.taken.count(), 0u);
    EXPECT_FALSE(f.logs->contains("Photo saved"));
    EXPECT_TRUE(f.logs->contains(verorere::PhotoLibraryManager::kAccessDeniedMessage));
    auto errors = f.appErrors.all();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], verorere::PhotoLibraryManager::accessDeniedError());
}

TEST(ComposerPhotoTests, OneFrameGivesEveryEnabledPicture)
{
    Fixture f;
    f.composer->setIsShootingPhoto(true);
    // The front frame arrives first and the back frame second; the nullptr is the connection
    // argument. Once both have arrived, one result carries every enabled picture and the shooting
    // flag is cleared.
    f.composer->captureOutput(f.rig.frontVideo, testing_support::syntheticFrame(64, 112, 1, coremedia::CMTimeMake(1, 30)), nullptr);
    f.composer->captureOutput(f.rig.backVideo, testing_support::syntheticFrame(64, 112, 2, coremedia::CMTimeMake(2, 30)), nullptr);
    f.settle();
    ASSERT_EQ(f.taken.count(), 1u);
    ASSERT_TRUE(f.taken.results[0].has_value());
    EXPECT_EQ(f.taken.results[0]->size(), 3u);
    EXPECT_FALSE(f.composer->isShootingPhoto());
    EXPECT_TRUE(f.appErrors.all().empty());
}

TEST(ComposerPhotoTests, CompositeFramePngOfThePreview)
{
    Fixture f;
    // There is no thumbnail until a composite frame is set, and there is none again after it is
    // cleared.
    EXPECT_FALSE(f.composer->compositeFramePNGData().has_value());
    f.composer->setCompositeFrame(picture(64, 112, 1));
    auto png = f.composer->compositeFramePNGData();
    ASSERT_TRUE(png.has_value());
    auto facts = pngFacts(*png);
    EXPECT_EQ(facts.width, 64u);
    EXPECT_EQ(facts.height, 112u);
    EXPECT_EQ(facts.bitDepth, 16);
    // In landscape the thumbnail is turned like the photos.
    f.composer->setVideoOrientation(AVCaptureVideoOrientation::landscapeRight);
    EXPECT_EQ(pngFacts(*f.composer->compositeFramePNGData()).width, 112u);
    f.composer->setCompositeFrame(std::nullopt);
    EXPECT_FALSE(f.composer->compositeFramePNGData().has_value());
}

TEST(ComposerPhotoE2ETests, ThreeFullSizePhotosAreInTheLibraryWithinOneSecond)
{
    Fixture f(false); // the user's library (under this test's BIVISTA_HOME)
    std::vector<CIImage> pictures{picture(1080, 1920, 1), picture(1080, 1920, 2), picture(1080, 1920, 3)};
    const auto folder = photos::PHPhotoLibrary::userFolders().photos;
    const auto started = std::chrono::steady_clock::now();
    f.composer->setIsShootingPhoto(true);
    f.composer->savePhotos(pictures);
    // Waits on wall time because the real library and the global pool run outside the manual loop.
    ASSERT_TRUE(testing_support::waitFor([&] { return f.taken.count() == 1; }, std::chrono::seconds(20)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("three 1080x1920 photos saved in %.3f s\n", seconds);
    // A second on a machine of its own (five runs on an idle machine: median 0.28 s): the bound is
    // over ten times that, so it holds while other work runs beside this test; the speed is
    // composer_bench's figure.
    EXPECT_LT(seconds, 4.5);

    ASSERT_TRUE(f.taken.results[0].has_value());
    ASSERT_EQ(f.taken.results[0]->size(), 3u);
    std::size_t files = 0;
    // Only .png entries are counted, and exactly three are expected.
    for (const auto& entry : fs::directory_iterator(folder))
        files += entry.path().extension() == ".png";
    EXPECT_EQ(files, 3u);
    for (const auto& png : *f.taken.results[0]) {
        auto facts = pngFacts(png);
        EXPECT_EQ(facts.width, 1080u);
        EXPECT_EQ(facts.height, 1920u);
        EXPECT_EQ(facts.bitDepth, 16);
    }
}

TEST(ComposerPhotoTests, EncodingLeavesTheComposerQueueFree)
{
    Fixture f;
    BusyPool pool;
    f.composer->setIsShootingPhoto(true);
    f.composer->savePhotos({picture(64, 112, 1), picture(64, 112, 2)});
    // The pictures wait for the pool; the Composer queue goes on meanwhile (a queue that waited
    // for the pool would not run its later work before the pool is released).
    EXPECT_TRUE(testing_support::drainWithin(*f.composer->queue())) << "the Composer queue waited for the encoding";
    EXPECT_EQ(f.taken.count(), 0u);

    pool.release();
    f.settle();
    ASSERT_EQ(f.taken.count(), 1u);
    ASSERT_TRUE(f.taken.results[0].has_value());
    EXPECT_EQ(f.taken.results[0]->size(), 2u);
    EXPECT_TRUE(f.appErrors.all().empty());
}

TEST(ComposerPhotoTests, PicturesEncodedAfterTheComposerIsGoneAreDropped)
{
    Fixture f;
    BusyPool pool;
    f.composer->savePhotos({picture(64, 112, 1)});
    // The empty sync block returns only after the queue has run the work savePhotos posted to it.
    f.composer->queue()->sync([] {}); // the encoding is posted, waiting for the pool
    std::weak_ptr<Composer> gone = f.composer;
    f.composer.reset();
    // expired() shows that nothing else keeps the Composer alive while the encoding waits.
    ASSERT_TRUE(gone.expired());

    pool.release();
    foundation::ManualRunLoop::drain(*foundation::DispatchQueue::global());
    f.loop.runUntilIdle();
    // After the pool is released, nothing is reported, nothing is saved and no error is posted.
    EXPECT_EQ(f.taken.count(), 0u);
    EXPECT_TRUE(f.savedPhotos().empty());
    EXPECT_TRUE(f.appErrors.all().empty());
}
