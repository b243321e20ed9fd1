/*
 * Tests ImageDownloader, which loads pictures over HTTPS from a local test server into
 * UIImageViews. Covered: its default limits; refused loads, each with a domain and code and
 * exactly one log line; the last request for a view winning; the memory and disk caches (file
 * mode, a week's expiry, replacing a spoilt file, others' files in progress); and the memory
 * budget's least-recently-used eviction. The Fixture passes its DispatchQueue and the server's
 * certificate in each configuration. settle() drains the loop together with that queue, and
 * results show only after it. png, crc, bigEndian and chunk build the bodies, including a forged
 * header.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/LocalHTTPSServer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/interface/ImageDownloader.h"
#include "platform/uikit/interface/UIImageView.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;
using foundation::URL;
using testing_support::LocalHTTPSServer;

namespace {

// Writes each pixel as blue, green, red, alpha, with each channel times 255 truncated. That is why
// kRed has its 255 third and kBlue first.
std::string png(int width, int height, UIColor color)
{
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(color.blue * 255), std::uint8_t(color.green * 255), std::uint8_t(color.red * 255), 255});
    auto data = UIImage::make(width, height, 1, std::move(pixels))->pngData();
    return std::string(data->begin(), data->end());
}

// The same CRC-32 as PNG uses, over type and data bytes.
std::uint32_t crc(const std::string& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG stores lengths, sizes and CRCs.
std::string bigEndian(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG chunk: data length (type not counted), the type, the data, then the CRC of type plus data.
std::string chunk(const std::string& type, const std::string& data)
{
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc(type + data));
}

// A few dozen bytes whose header claims 20,000 × 20,000 RGBA pixels (1.6 GB once decoded).
std::string pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    // The IHDR data is width, height and five fixed bytes, 13 in all. At 20,000 × 20,000 with 4
    // bytes a pixel, that is 1.6 billion bytes once decoded. The IDAT payload stays a few bytes,
    // so only the declared size can cause the refusal.
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + chunk("IEND", "");
}

struct Fixture {
    Fixture() { testing_support::ensureQtApplication(); }

    // One run's download into a fresh view, with the cache in `cache`: the top left pixel shown.
    UIImage::Pixel loadOnce(const std::filesystem::path& cache, const URL& url);

    // An empty cacheFolder is the default argument. Each configuration trusts the test server's
    // certificate and runs on the fixture's queue.
    ImageDownloader::Configuration configuration(std::filesystem::path cacheFolder = {}) const
    {
        ImageDownloader::Configuration c;
        c.session.certificateAuthorities = server.certificateFile();
        c.diskCacheFolder = std::move(cacheFolder);
        c.queue = queue;
        return c;
    }
    void settle() { loop.drain({queue}); }

    foundation::ManualRunLoop loop;
    LocalHTTPSServer server;
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("test downloads");
    // red is 4 × 3 pixels and blue 2 × 2, with different widths so a test can tell them apart.
    const std::string red = png(4, 3, {1, 0, 0, 1});
    const std::string blue = png(2, 2, {0, 0, 1, 1});
};

// A view with no image gives a default Pixel, which equals neither kRed nor kBlue.
UIImage::Pixel topLeft(const UIImageView& view)
{
    return view.image() ? view.image()->pixelAt(0, 0) : UIImage::Pixel{};
}

// A new downloader each call, so nothing comes from memory. Only the disk cache in cache carries
// over between calls, as between runs.
UIImage::Pixel Fixture::loadOnce(const std::filesystem::path& cache, const URL& url)
{
    ImageDownloader downloader(configuration(cache));
    auto view = UIImageView::make();
    downloader.setImage(*view, url);
    settle();
    return topLeft(*view);
}

constexpr UIImage::Pixel kRed{0, 0, 255, 255};
constexpr UIImage::Pixel kBlue{255, 0, 0, 255};

} // namespace

TEST(ImageDownloaderTests, TheDefaultsCapBodiesAtTenMegabytesAndWaitFifteenSeconds)
{
    // The defaults: bodies capped at 10 MiB, a 15-second timeout, and disk entries expiring after
    // 7 days.
    ImageDownloader::Configuration c;
    EXPECT_EQ(c.session.maximumBytes, 10u * 1024 * 1024);
    EXPECT_EQ(c.session.timeout, std::chrono::seconds(15));
    EXPECT_EQ(c.diskCacheFolder, foundation::Paths::cacheHome() / "com.vantrel.Bivista-Pro" / "images");
    EXPECT_EQ(c.diskCacheExpiry, std::chrono::days(7));
}

TEST(ImageDownloaderTests, ShowsAPictureLoadedOverHttps)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);
    ImageDownloader downloader(f.configuration());
    auto view = UIImageView::make();
    downloader.setImage(*view, *URL::parse(f.server.url("/red.png")));
    // setImage sets nothing before it returns; the picture appears only after settle.
    EXPECT_FALSE(view->image()) << "the picture arrives on a later turn";
    f.settle();
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->pixelWidth(), 4);
    EXPECT_EQ(topLeft(*view), kRed);
}

TEST(ImageDownloaderTests, RefusedLoadsLeaveTheViewAsItWasWithOneLogLine)
{
    Fixture f;
    auto file = testing_support::makeTempDir("pictures") / "blue.png";
    testing_support::writeFile(file, f.blue);
    // One byte over the 10 MiB cap.
    f.server.setBody("/huge.png", std::string(10 * 1024 * 1024 + 1, 'x'));
    f.server.setBody("/claims.png", pngDeclaring(20000, 20000));
    f.server.setBody("/text", "this is not a picture");
    struct Case {
        std::string name;
        std::string url;
        std::string domain;
        long code;
    } cases[] = {
        {"http", "http://127.0.0.1:" + f.server.url("").substr(std::string("https://127.0.0.1:").size()) + "/red.png",
            foundation::NSURLErrorDomain, -1002},
        {"file", URL::fileURL(file).absoluteString(), foundation::NSURLErrorDomain, -1002},
        {"over the cap", f.server.url("/huge.png"), foundation::NSURLErrorDomain, -1103},
        {"declares 20,000 × 20,000", f.server.url("/claims.png"), ImageDownloaderErrorDomain, 2},
        {"not a picture", f.server.url("/text"), ImageDownloaderErrorDomain, 1},
    };
    // One downloader serves every case. Each case installs a fresh log capture and starts its view
    // on a 1 × 1 picture that must still be shown afterwards. The completion must receive a
    // failure, and exactly one record must be logged, in the ImageDownloader category.
    ImageDownloader downloader(f.configuration());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = testing_support::LogCapture::install();
        auto shown = UIImage::make(1, 1, 1, {0, 255, 0, 255});
        auto view = UIImageView::make(shown);
        std::optional<foundation::NSError> error;
        downloader.setImage(*view, *URL::parse(c.url), nullptr, [&](const auto& result) {
            ASSERT_FALSE(result);
            error = result.error();
        });
        f.settle();
        EXPECT_EQ(view->image(), shown);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), c.domain);
        EXPECT_EQ(error->code(), c.code);
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].category, "ImageDownloader");
        capture->uninstall();
    }
    // The http case reuses the server's port with the scheme swapped. A count of zero shows it was
    // refused without any request.
    EXPECT_EQ(f.server.requests("/red.png"), 0) << "the http URL never reached the server";
}

TEST(ImageDownloaderTests, TheLastRequestForAViewWins)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);
    f.server.setBody("/blue.png", f.blue);
    ImageDownloader downloader(f.configuration());
    auto view = UIImageView::make();
    int redCompletions = 0;
    // Blue, asked for second on the same view, replaces red. Red's completion never runs.
    downloader.setImage(*view, *URL::parse(f.server.url("/red.png")), nullptr, [&](const auto&) { ++redCompletions; });
    downloader.setImage(*view, *URL::parse(f.server.url("/blue.png")));
    f.settle();
    EXPECT_EQ(topLeft(*view), kBlue);
    EXPECT_EQ(redCompletions, 0);

    // The earlier request arrives last: the picture now in memory was asked for later and stays.
    downloader.setImage(*view, *URL::parse(f.server.url("/red.png")));
    downloader.setImage(*view, *URL::parse(f.server.url("/blue.png")));
    EXPECT_EQ(topLeft(*view), kBlue) << "served from memory at once";
    f.settle();
    EXPECT_EQ(topLeft(*view), kBlue);
}

TEST(ImageDownloaderTests, ACachedPictureIsServedWithoutARequest)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);
    const auto cache = testing_support::makeTempDir("images");
    const auto url = *URL::parse(f.server.url("/red.png"));
    // With umask 022, a file created with mode 0644 would keep it. Checking for 0600 then shows
    // the downloader sets the mode itself. The old umask is restored after the downloader is gone.
    const mode_t umaskBefore = ::umask(022);
    {
        ImageDownloader downloader(f.configuration(cache));
        auto first = UIImageView::make();
        downloader.setImage(*first, url);
        f.settle();
        ASSERT_TRUE(first->image());
        // From memory, before the call returns.
        bool served = false;
        // A picture in memory reaches the completion before retrieveImage returns.
        downloader.retrieveImage(url, [&](const auto& result) { served = result.has_value(); });
        EXPECT_TRUE(served);
    }
    EXPECT_EQ(f.server.requests("/red.png"), 1);
    ::umask(umaskBefore);
    // Stored for this user alone (it was 0644, for anyone to see what the program showed).
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path() << " is " << std::oct << (st.st_mode & 07777);
    }

    // A new downloader (a later run) finds it on disk.
    ImageDownloader later(f.configuration(cache));
    auto view = UIImageView::make();
    later.setImage(*view, url);
    f.settle();
    EXPECT_EQ(topLeft(*view), kRed);
    EXPECT_EQ(f.server.requests("/red.png"), 1);
}

TEST(ImageDownloaderTests, AStaleDiskFileIsLoadedAgainAndASpoiltOneReplaced)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);
    const auto cache = testing_support::makeTempDir("images");
    const auto url = *URL::parse(f.server.url("/red.png"));
    auto load = [&] { return f.loadOnce(cache, url); };
    EXPECT_EQ(load(), kRed);
    // One file per URL in the cache folder.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 1);
    const auto file = std::filesystem::directory_iterator(cache)->path();

    // Backdated 8 days, past the 7-day expiry, so the next load fetches again.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::days(8));
    EXPECT_EQ(load(), kRed);
    EXPECT_EQ(f.server.requests("/red.png"), 2) << "a week old: loaded again";

    // Unreadable content makes the next load fetch again and rewrite the file. The load after that
    // is served from disk with no request.
    testing_support::writeFile(file, "garbage");
    EXPECT_EQ(load(), kRed);
    EXPECT_EQ(f.server.requests("/red.png"), 3) << "spoilt: loaded again";
    EXPECT_EQ(load(), kRed);
    EXPECT_EQ(f.server.requests("/red.png"), 3) << "and replaced by a good copy";
}

// Another download of the same picture (another downloader, another run) writes its file aside
// under a name of its own: the two never write into one file (all downloads of a URL once shared
// "<file>.partial", which each truncated and renamed away).
TEST(ImageDownloaderTests, AnotherDownloadsFileInProgressIsLeftAlone)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);
    const auto cache = testing_support::makeTempDir("images");
    const auto url = *URL::parse(f.server.url("/red.png"));
    auto load = [&] { return f.loadOnce(cache, url); };
    EXPECT_EQ(load(), kRed);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 1);
    const auto file = std::filesystem::directory_iterator(cache)->path();
    // A file of another download, named after ours plus ".partial". It must stay as written while
    // our own download refreshes the expired file.
    const auto theirs = file.string() + ".partial";
    testing_support::writeFile(theirs, "half of another download");

    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::days(8));
    EXPECT_EQ(load(), kRed);
    EXPECT_EQ(f.server.requests("/red.png"), 2);
    EXPECT_EQ(testing_support::readFile(theirs), "half of another download");
    EXPECT_EQ(testing_support::readFile(file), f.red);
    // Only our file and theirs remain, so our own download left no file of its own aside.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), {}), 2) << "nothing of ours left aside";
}

TEST(ImageDownloaderTests, TheMemoryCacheKeepsToItsBudgetLeastRecentlyUsedLeavingFirst)
{
    Fixture f;
    f.server.setBody("/red.png", f.red);   // 4 x 3: 48 bytes
    f.server.setBody("/blue.png", f.blue); // 2 x 2: 16 bytes
    f.server.setBody("/green.png", png(2, 2, {0, 1, 0, 1})); // 16 bytes
    f.server.setBody("/big.png", png(4, 5, {0, 1, 0, 1})); // 80 bytes: more than the whole budget
    auto configuration = f.configuration();
    // A 64-byte budget, where each picture costs width × height × 4 bytes, as the comments beside
    // the bodies list.
    configuration.memoryCacheBytes = 64;
    ImageDownloader downloader(configuration);
    // load asks without a completion and lets the download finish.
    auto load = [&](const std::string& path) {
        downloader.retrieveImage(*URL::parse(f.server.url(path)), {});
        f.settle();
    };
    // A picture in memory is served before the call returns; one that is not is loaded (and kept)
    // again, so every look after the first that misses changes what memory holds.
    auto servedAtOnce = [&](const std::string& path) {
        bool served = false;
        downloader.retrieveImage(*URL::parse(f.server.url(path)), [&](const auto&) { served = true; });
        const bool atOnce = served;
        f.settle();
        return atOnce;
    };
    // Red (48) plus blue (16) fill the 64 bytes. Using red again makes blue the oldest. Green (16)
    // then needs room, so blue leaves, leaving red and green.
    load("/red.png");
    load("/blue.png");
    load("/red.png"); // used again: blue is now the older
    load("/green.png");
    EXPECT_EQ(f.server.requests("/red.png"), 1) << "red was still in memory when used again";
    // Red then green are used, so red is now the older. Blue misses, is loaded again, and pushes
    // red out to fit.
    EXPECT_TRUE(servedAtOnce("/red.png"));
    EXPECT_TRUE(servedAtOnce("/green.png"));
    EXPECT_FALSE(servedAtOnce("/blue.png")) << "the least recently used left to make room for green";
    EXPECT_EQ(f.server.requests("/blue.png"), 2);
    // Blue is back, and red, the least recently used now, left for it.
    load("/big.png");
    EXPECT_FALSE(servedAtOnce("/big.png")) << "a picture over the budget is not kept";
    EXPECT_EQ(f.server.requests("/big.png"), 2);
    EXPECT_TRUE(servedAtOnce("/green.png")) << "and pushes nothing out";
    EXPECT_TRUE(servedAtOnce("/blue.png"));
    EXPECT_FALSE(servedAtOnce("/red.png"));
}
