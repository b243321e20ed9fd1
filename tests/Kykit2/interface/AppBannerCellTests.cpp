/*
 * Tests AppBannerCell: layout, corner masks, per-cell emoji, tint parsing, picture loading,
 * refusal of non-https addresses, dropping late pictures and table registration. Pictures installs
 * an ImageDownloader whose disk cache is a temporary folder and whose work runs on a queue the
 * test drains. A picture written to that folder beforehand, under the name the downloader looks
 * up, loads without any network. Listener is a loopback TCP socket that proves no http address was
 * ever contacted. LogCapture counts log lines per category, such as UI for tints and Network for
 * refused or failed loads.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <set>

#include "Kykit2/interface/AppBannerCell.h"
#include "Kykit2/interface/Identifiable+Cells.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;
using kykit::AppBannerCell;
using kykit::AppInfo;

namespace {

std::string png(int width, int height, UIColor color)
{
    std::vector<std::uint8_t> pixels;
    // Bytes go in blue, green, red, alpha order, each channel truncated from 0..1 to 0..255: the
    // colour {1, 0, 0, 1} becomes the pixel {0, 0, 255, 255}.
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {std::uint8_t(color.blue * 255), std::uint8_t(color.green * 255), std::uint8_t(color.red * 255), 255});
    auto data = UIImage::make(width, height, 1, std::move(pixels))->pngData();
    // The PNG bytes are returned as a string for writeFile.
    return std::string(data->begin(), data->end());
}

// Only the banner, icon and tint vary between tests; the names are fixed so the label texts can be
// checked.
AppInfo app(std::string banner, std::string icon, std::optional<std::string> tint)
{
    AppInfo info;
    info.id = "lumenote";
    info.appStoreId = "1461207395";
    info.name = "Lumenote";
    info.slogan = "Voice notes that write themselves down";
    info.bannerURL = std::move(banner);
    info.iconURL = std::move(icon);
    info.tint = std::move(tint);
    return info;
}

// The cells load through a downloader of the test's own: its work on a queue the test drains, its
// disk cache in a fresh folder, where a picture put in advance is "downloaded" without a network.
struct Pictures {
    foundation::ManualRunLoop loop;
    // A fresh folder per Pictures, so nothing cached in one test is seen by another.
    std::filesystem::path folder = testing_support::makeTempDir("pictures");
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("banner pictures");
    std::unique_ptr<ImageDownloader> downloader;

    Pictures()
    {
        testing_support::ensureQtApplication();
        ImageDownloader::Configuration configuration;
        configuration.diskCacheFolder = folder;
        configuration.queue = queue;
        downloader = std::make_unique<ImageDownloader>(configuration);
        // A static setter, so every cell made afterwards uses this downloader; the destructor
        // resets it to nullptr so that no later cell uses a destroyed downloader.
        AppBannerCell::setImageDownloader(downloader.get());
    }
    ~Pictures() { AppBannerCell::setImageDownloader(nullptr); }

    // An https address whose picture is already in the cache.
    std::string cached(const std::string& name, UIColor color, int width = 8, int height = 4)
    {
        const std::string url = "https://www.vantrel.com/apps/" + name;
        // The file name must be the key the downloader looks up for this address, the hex SHA-256
        // of the whole address string, or the picture would not be found.
        const auto key = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256).toHex().toStdString();
        testing_support::writeFile(folder / key, png(width, height, color));
        return url;
    }
    // Runs the loop until the downloader's queue has drained, so loads finish and reach the cells.
    void settle() { loop.drain({queue}); }
};

// A plain TCP listener on the loopback address: whether anything ever connected to it.
class Listener {
public:
    Listener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialised, so the port is 0 and the system picks a free one, which getsockname
        // reads back below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    bool wasContacted() const
    {
        pollfd poll{m_socket, POLLIN, 0};
        // A zero timeout makes this an immediate check; connections are never accepted, so any
        // attempt stays pending and marks the listening socket readable.
        return ::poll(&poll, 1, 0) > 0;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

std::shared_ptr<AppBannerCell> makeCell()
{
    auto cell = AppBannerCell::make(UITableViewCell::CellStyle::default_, "AnyName");
    // The height comes from fittingHeight at 375 points, as a table would size the row.
    cell->setFrame({0, 0, 375, cell->fittingHeight(375)}); // as a table sizes it
    return cell;
}

// The cell at a width in a window, laid out.
struct Shown {
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<AppBannerCell> cell;

    explicit Shown(std::shared_ptr<AppBannerCell> shownCell, double width = 375) : cell(std::move(shownCell))
    {
        window->setFrame({0, 0, width, 400});
        window->makeKeyAndVisible();
        // The cell goes straight into the window, without a table.
        window->addSubview(cell);
        resize(width);
    }
    void resize(double width)
    {
        // Recomputes the height for the new width and lays out again, which is what recuts the
        // corner masks.
        cell->setFrame({0, 0, width, cell->fittingHeight(width)});
        window->layoutIfNeeded();
    }
};

std::size_t networkLines(const testing_support::LogCapture& capture)
{
    std::size_t count = 0;
    for (const auto& record : capture.records())
        count += record.category == "Network";
    return count;
}

} // namespace

TEST(AppBannerCellTests, ACardOfBannerAndStripUnderThePromotionLine)
{
    Pictures pictures;
    Shown shown(makeCell());
    auto& cell = *shown.cell;
    // The identifier is fixed by the class; the name passed to make is ignored.
    EXPECT_EQ(cell.reuseIdentifier(), "AppBannerCell") << "whatever name it was made with";

    const std::string text = cell.promoteLabel()->text();
    const std::string prefix = "Hope you try this app ";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    // The suffix must occur within kEmoji.
    EXPECT_NE(std::string(AppBannerCell::kEmoji).find(text.substr(prefix.size())), std::string::npos);
    // Four extra bytes: one emoji outside the basic plane takes four bytes in UTF-8.
    EXPECT_EQ(text.size(), prefix.size() + 4) << "one emoji";

    const auto line = cell.promoteLabel()->frame();
    const auto cover = cell.coverImageView()->frame();
    const auto info = cell.infoView()->frame();
    EXPECT_EQ(line.y, 8);
    EXPECT_EQ(cover.y, line.maxY() + 8);
    EXPECT_EQ(cover.height, 145);
    EXPECT_EQ(info.y, cover.maxY());
    EXPECT_EQ(info.height, 62);
    EXPECT_EQ(info.x, cover.x);
    EXPECT_EQ(info.width, cover.width);
    // 8 above the line, the line, an 8-point gap, the 145-point cover, the 62-point strip and 8
    // below; a 20-point line gives 251.
    EXPECT_NEAR(cell.frame().height, 8 + line.height + 8 + 145 + 62 + 8, 1);
    const auto contentMargins = cell.contentView()->layoutMargins();
    EXPECT_EQ(cover.x, contentMargins.left + 8);
    const auto icon = cell.appIconImageView()->frame();
    EXPECT_EQ(icon.width, 38);
    EXPECT_EQ(icon.height, 38);
    EXPECT_EQ(icon.x, 12);
    // The icon's vertical centre is at half the strip's height, 31 points.
    EXPECT_EQ(icon.midY(), info.height / 2);
    EXPECT_EQ(cell.titlesStack()->frame().x, icon.maxX() + 12);
    EXPECT_EQ(cell.infoView()->backgroundColor(), UIColor::black()) << "a new cell's strip";

    // Four rounded outer corners, the inner ones square; cut again when the width changes.
    auto coverMask = cell.coverImageView()->layer().mask();
    auto infoMask = cell.infoView()->layer().mask();
    ASSERT_TRUE(coverMask && infoMask);
    // Cover: top corners outside the mask, bottom corners inside. Strip: top corners inside,
    // bottom corners outside. Together they make one card with rounded outer corners.
    EXPECT_FALSE(coverMask->path.contains({1, 1}));
    EXPECT_FALSE(coverMask->path.contains({cover.width - 1, 1}));
    EXPECT_TRUE(coverMask->path.contains({1, cover.height - 1}));
    EXPECT_TRUE(infoMask->path.contains({1, 1}));
    EXPECT_FALSE(infoMask->path.contains({1, info.height - 1}));
    EXPECT_FALSE(infoMask->path.contains({info.width - 1, info.height - 1}));
    shown.resize(300);
    const double narrower = cell.coverImageView()->frame().width;
    EXPECT_LT(narrower, cover.width);
    // After narrowing to 300, the new top-right corner is cut, while a point 9 points in from it
    // is kept.
    EXPECT_FALSE(cell.coverImageView()->layer().mask()->path.contains({narrower - 1, 1})) << "the mask follows the new width";
    EXPECT_TRUE(cell.coverImageView()->layer().mask()->path.contains({narrower - 9, 9}));
}

TEST(AppBannerCellTests, EachCellKeepsTheEmojiItWasMadeWith)
{
    Pictures pictures;
    std::set<std::string> seen;
    // Sixty cells with seven possible emoji would almost never all pick the same one.
    for (int i = 0; i < 60; ++i)
        seen.insert(makeCell()->promoteLabel()->text());
    EXPECT_GT(seen.size(), 1u) << "sixty cells, all with the same of seven emoji";

    auto cell = makeCell();
    const std::string first = cell->promoteLabel()->text();
    // Configuring again, with or without a tint, must not change the emoji chosen when the cell
    // was made.
    cell->configure(app("", "", "2D7FF9"));
    cell->configure(app("", "", std::nullopt));
    EXPECT_EQ(cell->promoteLabel()->text(), first);
}

TEST(AppBannerCellTests, TheStripTakesTheTintOnlyWhenItReadsAsHexadecimal)
{
    Pictures pictures;
    // The colour that the hexadecimal 2D7FF9 should produce, each channel divided by 255.
    const UIColor blue{0x2D / 255.0, 0x7F / 255.0, 0xF9 / 255.0, 1};
    struct Step {
        std::optional<std::string> tint;
        UIColor strip;
        // The number of UI log lines expected for this configure call.
        std::size_t uiLines;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"no tint on a new cell", {{std::nullopt, UIColor::black(), 0}}},
        {"a hexadecimal tint", {{"2D7FF9", blue, 0}}},
        {"with a hash", {{"#2D7FF9", blue, 0}}},
        {"a name on a new cell", {{"orange", UIColor::black(), 1}}},
        {"a reused cell without tint", {{"2D7FF9", blue, 0}, {std::nullopt, blue, 0}}},
        {"a reused cell with a name", {{"2D7FF9", blue, 0}, {"", blue, 1}}},
    };
    // The cases cover a new cell without a tint, hexadecimal tints with and without "#", a name
    // that is not hexadecimal (which logs one UI line), and reused cells. A reused cell keeps its
    // earlier blue when the tint is missing or unreadable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = makeCell();
        for (const auto& step : c.steps) {
            auto capture = testing_support::LogCapture::install();
            cell->configure(app("", "", step.tint));
            EXPECT_EQ(cell->infoView()->backgroundColor(), step.strip);
            std::size_t uiLines = 0;
            for (const auto& record : capture->records())
                uiLines += record.category == "UI";
            EXPECT_EQ(uiLines, step.uiLines);
            capture->uninstall();
        }
        EXPECT_EQ(cell->titleLabel()->text(), "Lumenote");
        EXPECT_EQ(cell->subtitleLabel()->text(), "Voice notes that write themselves down");
    }
}

TEST(AppBannerCellTests, BannerAndIconArriveFromTheDownloader)
{
    Pictures pictures;
    auto cell = makeCell();
    // A 16 x 8 red banner and an 8 x 4 blue icon, both already in the disk cache.
    cell->configure(app(pictures.cached("banner.png", {1, 0, 0, 1}, 16, 8), pictures.cached("icon.png", {0, 0, 1, 1}), "2D7FF9"));
    // The pictures are in the cache, yet none is set during configure itself.
    EXPECT_FALSE(cell->coverImageView()->image()) << "on a later turn";
    pictures.settle();
    ASSERT_TRUE(cell->coverImageView()->image());
    ASSERT_TRUE(cell->appIconImageView()->image());
    EXPECT_EQ(cell->coverImageView()->image()->pixelWidth(), 16);
    // In blue, green, red, alpha order this is red for the banner, while the icon's {255, 0, 0,
    // 255} is blue.
    EXPECT_EQ(cell->coverImageView()->image()->pixelAt(0, 0), (UIImage::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(cell->appIconImageView()->image()->pixelAt(0, 0), (UIImage::Pixel{255, 0, 0, 255}));
}

TEST(AppBannerCellTests, AddressesThatAreNoHttpsAreNeverFetchedAndFailuresChangeNothing)
{
    Pictures pictures;
    Listener listener;
    auto picture = testing_support::makeTempDir("local") / "banner.png";
    testing_support::writeFile(picture, png(4, 4, {0, 1, 0, 1}));
    struct Case {
        const char* name;
        // The cases are an http address on the listener, a file URL, an address with a space that
        // does not parse, and https to port 1, which cannot connect.
        std::string address;
    } cases[] = {
        {"http", listener.url("/banner.png")},
        {"file", foundation::URL::fileURL(picture).absoluteString()},
        {"no URL", "https://www.vantrel.com/a banner.png"},
        {"a download that fails", "https://127.0.0.1:1/banner.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto capture = testing_support::LogCapture::install();
        auto cell = makeCell();
        // The same image pointer must remain after configure, so neither a refusal nor a failed
        // load clears the view.
        auto before = UIImage::blank(2, 2, 1);
        cell->coverImageView()->setImage(before);
        cell->configure(app(c.address, "", std::nullopt));
        pictures.settle();
        EXPECT_EQ(cell->coverImageView()->image(), before);
        // The empty icon address is no URL either: one line for each image.
        EXPECT_EQ(networkLines(*capture), 2u);
        capture->uninstall();
    }
    // Checked after every case has run, so no case's http address reached the socket.
    EXPECT_FALSE(listener.wasContacted());
}

TEST(AppBannerCellTests, ALatePictureForAnEarlierConfigurationIsDropped)
{
    Pictures pictures;
    Listener listener;
    const std::string red = pictures.cached("red.png", {1, 0, 0, 1});
    const std::string blue = pictures.cached("blue.png", {0, 0, 1, 1});
    struct Case {
        const char* name;
        std::string second;
        bool blueShows;
    } cases[] = {
        {"another picture", blue, true},
        {"an http address", listener.url("/banner.png"), false},
        {"no URL", "not a URL at all", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the memory cache makes the red picture go through the queue and arrive after
        // the second configuration.
        pictures.downloader->clearMemoryCache(); // else the red picture is there at once, not late
        auto cell = makeCell();
        // The red configuration stands for the row this cell showed before being reused.
        cell->configure(app(red, red, std::nullopt)); // reused: the row before
        cell->configure(app(c.second, c.second, std::nullopt));
        pictures.settle();
        for (auto view : {cell->coverImageView(), cell->appIconImageView()}) {
            if (c.blueShows) {
                ASSERT_TRUE(view->image());
                // In blue, green, red, alpha order this is the blue picture, so the later
                // configuration won.
                EXPECT_EQ(view->image()->pixelAt(0, 0), (UIImage::Pixel{255, 0, 0, 255}));
            } else {
                // An http or unparseable second address loads nothing, and the red picture that
                // finished later is not shown.
                EXPECT_FALSE(view->image()) << "the red picture of the row before arrived late and was dropped";
            }
        }
    }
}

TEST(AppBannerCellTests, TheTableHandsOutTheCellUnderItsName)
{
    Pictures pictures;
    auto table = UITableView::make(UITableView::Style::grouped);
    kykit::registerCell<AppBannerCell>(*table);
    EXPECT_TRUE(table->hasRegisteredCell("AppBannerCell"));
    // Dequeuing at index path {0, 0} returns a cell with the registered name.
    EXPECT_EQ(kykit::dequeueCell<AppBannerCell>(*table, {0, 0})->reuseIdentifier(), "AppBannerCell");
}
