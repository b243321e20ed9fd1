// The application's settings screen driven as a person drives it: clicks on its switches, then
// what reached the stored preferences and the analytics service's file; and the camera screen's
// two ways out, its settings button and its last-taken thumbnail.

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Bivista_Pro/app/AppDelegate.h"
#include "Bivista_Pro/app/LayoutPanel.h"
#include "Bivista_Pro/app/MySettingsViewController.h"
#include "Bivista_Pro/app/SwitchCell.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/StabilizationManager.h"
#include "Kykit2/interface/AboutViewController.h"
#include "Kykit2/interface/AppBannerCell.h"
#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "Kykit2/services/Tracker.h"
#include "ScreenFixture.h"
#include "platform/avfoundation/AVCaptureConnection.h"
#include "platform/avfoundation/AVCaptureOutput.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/services/BackendServices.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/OpenFailureViewController.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/RecordingURLOpener.h"

using namespace bivista;
using foundation::PropertyList;
using kykit::SettingsItem;
using kykit::SettingsSection;
using testing_support::ScreenFixture;

namespace {

// The six switches in display order: identifier, label, stored key and event, default.
struct Row {
    // identifier is what the table's custom item and the SwitchCell carry; key is both the
    // preference a click writes and the analytics event's name, since the event check builds its
    // expected text from it; byDefault is what the switch shows while nothing Boolean is stored
    // under key.
    const char* identifier;
    const char* label;
    const char* key;
    bool byDefault;
};
// Order matters: entry i is row i of section 0, and the tests reach each switch by that index, so
// switchCell(3) is Stabilization and switchCell(5) the Teleprompter.
const Row kRows[] = {
    {"saveComposite", "Save composite video", "saveComposite", true},
    {"saveBackCam", "Save back camera video", "saveBackCamera", false},
    {"saveFrontCam", "Save front camera video", "saveFrontCamera", false},
    {"enableStabilization", "Stabilization", "enableStabilization", true},
    {"enableFrontCameraFlip", "Mirror front camera in composite", "mirrorFrontCameraInCompositeSaved", true},
    {"enableTeleprompter", "Teleprompter", "enableTeleprompter", false},
};
// The three rows whose identifier differs from their stored key; the switch test checks that
// nothing is ever stored under these, so a click writes the key and not the identifier.
const char* const kShortIdentifiers[] = {"saveBackCam", "saveFrontCam", "enableFrontCameraFlip"};

// Builds a promoted application from an id and a display name. The store id appends the id's
// length to a fixed prefix, so "quillcam" and "lumenote", both eight letters, each get
// "146120738".
kykit::AppInfo familyApp(const std::string& id, const std::string& name)
{
    kykit::AppInfo app;
    app.id = id;
    app.appId = "com.vantrel." + name;
    app.appStoreId = "14612073" + std::to_string(id.size());
    app.name = name;
    app.slogan = "Voice notes that write themselves down";
    app.tint = "F2B134";
    return app;
}

// Two of the promoted applications, with no minimum system or model, so any machine runs them.
kykit::AppList familyList()
{
    // Quillcam comes first in this list, yet the layout test expects Lumenote in the banner: what
    // is promoted follows the family's order of promoted ids, not the order here.
    return {1, {familyApp("quillcam", "Quillcam"), familyApp("lumenote", "Lumenote")}};
}

// A picture drawn pixel by pixel: `colour(x, y)` gives straight RGB in 0…1 for each pixel.
template <class Colour>
std::string picture(int width, int height, Colour colour)
{
    // Four bytes per pixel, reserved up front: an 8 × 8 picture takes 256 bytes.
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The callback gets coordinates scaled from the left and top edges; with width 8 the
            // last column is passed 7 / 8 = 0.875, so 1 itself is never reached.
            const uikit::UIColor c = colour(double(x) / width, double(y) / height);
            // Bytes go blue, green, red, then an opaque alpha of 255, and each 0…1 channel is
            // truncated rather than rounded: 0.95 × 255 = 242.25 becomes 242.
            pixels.insert(pixels.end(), {std::uint8_t(c.blue * 255), std::uint8_t(c.green * 255), std::uint8_t(c.red * 255), 255});
        }
    // The encoded PNG's bytes are copied into a std::string, the form cache() writes to disk.
    auto data = uikit::UIImage::make(width, height, 1, std::move(pixels))->pngData();
    return std::string(data->begin(), data->end());
}

// The banner cells load their pictures from a disk cache of the test's own, never from the web:
// what the test put there shows once the queue is drained, nothing else ever loads.
struct BannerPictures {
    // The disk cache lives in a temporary folder made for this object.
    std::filesystem::path folder = testing_support::makeTempDir("banner-pictures");
    // The downloader works on this queue; the screenshot test drains it through the manual loop so
    // the banner's pictures are in place before anything is grabbed.
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("banner pictures");
    std::unique_ptr<uikit::ImageDownloader> downloader;

    BannerPictures()
    {
        uikit::ImageDownloader::Configuration configuration;
        configuration.diskCacheFolder = folder;
        configuration.queue = queue;
        downloader = std::make_unique<uikit::ImageDownloader>(configuration);
        // One downloader is installed for every banner cell at once, a setting shared across the
        // process that stays until the destructor clears it.
        kykit::AppBannerCell::setImageDownloader(downloader.get());
        // Whichever shipped family application a screen promotes finds its pictures here.
        if (auto shipped = kykit::AppFamilyManager::loadAppList())
            for (const auto& app : shipped->apps)
                for (const auto& url : {app.bannerURL, app.iconURL})
                    cache(url, picture(8, 8, [](double, double) { return uikit::UIColor{0.4, 0.6, 0.8, 1}; }));
    }
    // The destructor body runs before the members are destroyed, so the cells stop pointing at the
    // downloader before the unique_ptr frees it.
    ~BannerPictures() { kykit::AppBannerCell::setImageDownloader(nullptr); }

    void cache(const std::string& url, const std::string& bytes)
    {
        // The file name is the lowercase hex SHA-256 of the URL's bytes, 64 characters, which is
        // where the downloader's disk cache looks for that URL; a URL with no such file finds
        // nothing to load.
        const auto key = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256).toHex().toStdString();
        testing_support::writeFile(folder / key, bytes);
    }
};

// The settings screen in a navigation controller in a window of its own, over stores, a tracker
// and a family of the test's own; the tracker forwards to the program's analytics as the program's
// does.
struct SettingsFixture {
    using Stored = std::function<void(foundation::UserDefaults&)>;

    // Members are built in declaration order; this one is true by the comma operator and exists so
    // the Qt application is ensured before the run loop, the window and every member below it.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    // Configured first, then asked for its default app, inside a lambda run at once so the member
    // is initialised in place; its analytics file is what analyticsEvents() reads.
    std::shared_ptr<services::BackendServices> services = [] {
        services::BackendServices::configure();
        return services::BackendServices::defaultApp();
    }();
    // One preferences store under a fixed test name, shared by the App, the StabilizationManager,
    // the tracker and the family manager, so what the screen writes is what the engine objects
    // read back.
    std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::openForTesting("settings-screen-tests");
    std::unique_ptr<App> app;
    std::unique_ptr<StabilizationManager> stabilization;
    // The tracker is created from the defaults here, before the constructor body runs; its
    // delegate is only set later, in the body.
    std::shared_ptr<kykit::Tracker> tracker = kykit::Tracker::create(defaults);
    std::shared_ptr<AppDelegate> forwarder = std::make_shared<AppDelegate>();
    std::shared_ptr<kykit::AppFamilyManager> family;
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<MySettingsViewController> screen;
    std::shared_ptr<uikit::UINavigationController> navigation;
    // Byte offset into the analytics file: lines before it are skipped, and each analyticsEvents()
    // call moves it to the file's end.
    std::size_t analyticsFrom = 0;

    // `stored` writes the preferences as an earlier run left them, before anything reads them.
    explicit SettingsFixture(std::optional<kykit::AppList> list = familyList(), const Stored& stored = {}, double height = 1400,
        const std::function<void(SettingsFixture&)>& beforeScreen = {})
    {
        // Runs before the App, the StabilizationManager and the family manager are built, so they
        // start from what an earlier run left, such as the non-Boolean values of the junk test.
        if (stored)
            stored(*defaults);
        app = std::make_unique<App>(defaults);
        stabilization = std::make_unique<StabilizationManager>(defaults);
        // The AppDelegate receives the tracker's events and passes them on to the analytics
        // service, which is how a switch's event reaches the file analyticsEvents() reads.
        tracker->setDelegate(forwarder);
        family = std::make_shared<kykit::AppFamilyManager>(defaults, std::move(list));
        // A hook after the family manager exists and before the screen is made: the promotion test
        // sets the installed ids here, so the screen's first build already sees them.
        if (beforeScreen)
            beforeScreen(*this);
        // Members are destroyed in reverse order, so the window, navigation and screen are
        // released before the App and StabilizationManager whose raw pointers the screen holds.
        screen = MySettingsViewController::make({app.get(), stabilization.get(), tracker, family});
        navigation = uikit::UINavigationController::make(screen);
        // 390 points wide, the width the layout checks subtract from (390 − 16 − 8); the height is
        // a parameter so screenshots can use a phone-sized 844.
        window->setFrame({0, 0, 390, height});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Settled before the offset is taken, so whatever showing the screen sends to analytics
        // falls before analyticsFrom and the tests see only their own clicks.
        settle();
        analyticsFrom = testing_support::readFile(services->analytics().file()).size();
    }

    void settle()
    {
        // One step of the manual loop runs what the screen scheduled, pumping delivers Qt's
        // pending events, and layout comes last so every frame is where the checks read it.
        loop.advance(1);
        testing_support::pumpEvents();
        window->layoutIfNeeded();
    }

    std::shared_ptr<uikit::UITableView> table() const { return screen->tableView(); }

    std::shared_ptr<SwitchCell> switchCell(int row) const
    {
        // Section 0, row `row`; the cast gives null for a cell that is not a SwitchCell, which the
        // tests catch with ASSERT_TRUE before using it.
        return std::dynamic_pointer_cast<SwitchCell>(table()->cellForRow({0, row}));
    }

    // A click on the middle of the view, as a person puts the pointer there.
    void click(const uikit::UIView& view)
    {
        // Converting to nullptr gives window coordinates, the space pointer::click takes.
        const auto box = view.convertRect(view.bounds(), nullptr);
        pointer::click(*window, {box.midX(), box.midY()});
        // Pumped, then settled: the click's own events first, then whatever the switch's handler
        // scheduled on the loop.
        testing_support::pumpEvents();
        settle();
    }

    // The events the analytics service wrote since the screen was shown: "name {parameters}".
    std::vector<std::string> analyticsEvents()
    {
        // An empty block run synchronously waits for the work queued before it: the tracker's
        // queue first, since its forwarding can queue a write on the analytics queue, then that
        // queue, so the file holds the line.
        tracker->queue()->sync([] {});
        services->analytics().queue()->sync([] {});
        std::vector<std::string> events;
        // The file holds one JSON object per line; only the part after analyticsFrom is read, and
        // blank lines are skipped.
        std::istringstream in(testing_support::readFile(services->analytics().file()).substr(analyticsFrom));
        for (std::string line; std::getline(in, line);) {
            if (line.empty())
                continue;
            const auto json = nlohmann::json::parse(line);
            // Only entries of type "event" count; parameters are appended as compact JSON, giving
            // for example saveComposite {"isOn":false}.
            if (json.at("type") == "event")
                events.push_back(json.at("name").get<std::string>() + (json.contains("parameters") ? " " + json.at("parameters").dump() : ""));
        }
        // The offset moves to the file's current end, so a second call with no new clicks returns
        // an empty list; the switch test relies on this to see exactly one event per click.
        analyticsFrom = testing_support::readFile(services->analytics().file()).size();
        return events;
    }

    std::shared_ptr<const uikit::UIImage> grab()
    {
        // Settled first, so the snapshot shows the layout and pictures the last step produced.
        settle();
        return window->snapshot();
    }
};

// What a stored entry holds: "absent", "true", "false", or "not a Boolean".
std::string stored(const foundation::UserDefaults& defaults, const std::string& key)
{
    // Three outcomes besides true and false: no entry gives "absent", an entry of another type
    // such as the string "yes" gives "not a Boolean", so a test can tell an unwritten key from one
    // written false.
    const auto value = defaults.object(key);
    if (!value)
        return "absent";
    if (!value->isBoolean())
        return "not a Boolean";
    return *value->boolean() ? "true" : "false";
}

std::vector<std::string> titlesOf(const std::vector<SettingsItem>& items)
{
    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item.title());
    return titles;
}

// A click on the camera screen's gear, as a person opens the settings: what it presents.
std::shared_ptr<uikit::UINavigationController> openSettings(ScreenFixture& f)
{
    // The gear is clicked at its centre in window coordinates, as a pointer would.
    const auto& button = *f.screen->controls().settingsButton;
    const auto box = button.convertRect(button.bounds(), nullptr);
    pointer::click(*f.window, {box.midX(), box.midY()});
    // The extra loop step lets the presentation finish; the result is null if nothing, or
    // something other than a navigation controller, was presented.
    f.loop.advance(1);
    f.settle();
    return std::dynamic_pointer_cast<uikit::UINavigationController>(f.screen->presentedViewController());
}

std::string settingsText(const char* key)
{
    // Texts from the kit's library in its "Settings" table, so the expected strings follow
    // whatever language the library resolves.
    return kykit::libraryLocalizedString(key, "Settings");
}

} // namespace

TEST(MySettingsViewControllerTests, FourSectionsInOrderAboveTheVersionFooter)
{
    SettingsFixture s;
    const auto& sections = s.screen->settings().sections;
    // The settings model and the table must agree on four sections; otherwise the header and row
    // checks below would read the wrong section.
    ASSERT_EQ(sections.size(), 4u);
    auto table = s.table();
    ASSERT_EQ(table->numberOfSections(), 4);

    // Camera: the six switches, each a SwitchCell showing its label and its default.
    auto camera = sections[0].as<SettingsSection::Custom>();
    ASSERT_TRUE(camera);
    // Compared as literal text, as the translation test also does with a main bundle that leaves
    // it untranslated.
    EXPECT_EQ(s.screen->titleForHeader(*table, 0), std::optional<std::string>("Camera"));
    ASSERT_EQ(camera->items.size(), std::size(kRows));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].identifier);
        auto row = camera->items[i].as<SettingsItem::CustomCell>();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->identifier, kRows[i].identifier);
        auto cell = s.switchCell(int(i));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "SwitchCell");
        EXPECT_EQ(cell->switchIdentifier(), kRows[i].identifier);
        EXPECT_EQ(cell->label()->text(), kRows[i].label);
        // Nothing is stored in this fixture, so each switch shows its row's default.
        EXPECT_EQ(cell->uiSwitch()->isOn(), kRows[i].byDefault);
        // The screen is each cell's delegate, which is how a toggle reaches the screen that writes
        // the preference.
        EXPECT_EQ(cell->delegate().get(), static_cast<SwitchCellDelegate*>(s.screen.get()));
        // The label lines up with the other rows' text; the switch keeps its size, 8 points in
        // from the trailing margin, centred on the label.
        const auto label = cell->label()->convertRect(cell->label()->bounds(), nullptr);
        const auto toggle = cell->uiSwitch()->convertRect(cell->uiSwitch()->bounds(), nullptr);
        // Window coordinates: the label starts 16 points in, the switch's right edge is at 390 −
        // 16 − 8 = 366, and its top is 8 points below the cell's top, within half a point.
        EXPECT_EQ(label.x, 16);
        EXPECT_EQ(toggle.size(), uikit::UISwitch::kSize);
        EXPECT_EQ(toggle.maxX(), 390 - 16 - 8);
        EXPECT_NEAR(toggle.midY(), label.midY(), 0.5);
        const auto box = cell->convertRect(cell->bounds(), nullptr);
        EXPECT_NEAR(toggle.y - box.y, 8, 0.5);
    }

    // Share: the application's own store page for both, and its support address.
    auto share = sections[1].as<SettingsSection::Share>();
    ASSERT_TRUE(share);
    ASSERT_EQ(share->items.size(), 3u);
    // The order is share, review, email; this ASSERT guards the as<> calls below, which would give
    // null otherwise.
    ASSERT_TRUE(share->items[0].as<SettingsItem::Share>() && share->items[1].as<SettingsItem::Review>()
        && share->items[2].as<SettingsItem::Email>());
    EXPECT_EQ(share->items[0].as<SettingsItem::Share>()->appId, "1528364017");
    EXPECT_EQ(share->items[1].as<SettingsItem::Review>()->appId, "1528364017");
    EXPECT_EQ(share->items[2].as<SettingsItem::Email>()->address, "help@vantrel.com");
    EXPECT_EQ(s.screen->titleForHeader(*table, 1), settingsText("section-share"));
    // Row 2 of section 1 is the email row; its text is the library's translation of
    // "email-feedback".
    EXPECT_EQ(table->cellForRow({1, 2})->textLabel()->text(), settingsText("email-feedback"));

    // About: about (the kit's own icon and paragraphs, 2019, the hidden picture), terms, privacy,
    // the maker's page and the banner of the first promoted application the family offers.
    auto about = sections[2].as<SettingsSection::About>();
    ASSERT_TRUE(about);
    ASSERT_EQ(about->items.size(), 5u);
    auto aboutRow = about->items[0].as<SettingsItem::About>();
    ASSERT_TRUE(aboutRow);
    // The about row carries the year, the kit's default paragraphs built for that same year, and
    // the hidden picture's URL.
    EXPECT_EQ(aboutRow->about.yearMadeIn, "2019");
    EXPECT_EQ(aboutRow->about.descriptions, kykit::About::defaultDescriptions("2019"));
    EXPECT_EQ(aboutRow->about.easterEggImageUrl, easterEggImageURL());
    ASSERT_TRUE(about->items[1].as<SettingsItem::TermsOfUse>() && about->items[2].as<SettingsItem::PrivacyPolicy>());
    EXPECT_EQ(about->items[1].as<SettingsItem::TermsOfUse>()->url, termsOfUseURL());
    EXPECT_EQ(about->items[2].as<SettingsItem::PrivacyPolicy>()->url, privacyPolicyURL());
    // Row 3 is the maker's page; row 4 the promoted application's banner, drawn by an
    // AppBannerCell.
    EXPECT_TRUE(about->items[3].is<SettingsItem::OurApps>());
    auto banner = about->items[4].as<SettingsItem::AppBanner>();
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->appInfo.id, "lumenote") << "the first of the promoted ids, not the first of the list";
    EXPECT_TRUE(std::dynamic_pointer_cast<kykit::AppBannerCell>(table->cellForRow({2, 4})));

    // Closing: untitled and empty; the version footer lies below everything.
    auto closing = sections[3].as<SettingsSection::Custom>();
    ASSERT_TRUE(closing);
    // The last section exists with no title and no rows, so the table has a fourth section without
    // a header.
    EXPECT_TRUE(closing->title.empty());
    EXPECT_TRUE(closing->items.empty());
    EXPECT_EQ(s.screen->titleForHeader(*table, 3), std::nullopt);
    auto footer = table->tableFooterView();
    ASSERT_EQ(footer, s.screen->footerLabel());
    // The footer is the screen's own label and starts lower than the bottom of the banner row {2,
    // 4}.
    EXPECT_GT(footer->frame().y, table->rectForRow({2, 4}).maxY());

    // The screen is its own settings delegate and carries a right bar button, the Done that the
    // button test clicks.
    EXPECT_EQ(s.screen->delegate().get(), static_cast<kykit::SettingsViewControllerDelegate*>(s.screen.get()));
    EXPECT_TRUE(s.screen->navigationItem().rightBarButtonItem()) << "Done";
}

TEST(MySettingsViewControllerTests, WithoutAnApplicationToPromoteTheAboutSectionEndsWithTheMakersPage)
{
    auto broken = testing_support::makeTempDir("family");
    // An apps file whose one entry has only an id; the third case's family list is loaded from
    // this folder as a bundle.
    testing_support::writeFile(broken / "apps.json", R"({"version": 2, "apps": [{"id": "lumenote"}]})");
    struct Case {
        const char* name;
        std::optional<kykit::AppList> list;
        std::vector<std::string> installed;
        std::optional<std::string> promoted;
    } cases[] = {
        {"the first promoted one installed: the next", familyList(), {"lumenote"}, "quillcam"},
        {"every one installed", familyList(), {"lumenote", "quillcam"}, std::nullopt},
        {"a family list that does not read", kykit::AppFamilyManager::loadAppList(*foundation::Bundle::atPath(broken)), {}, std::nullopt},
    };
    // Each case builds a fresh fixture, so installed ids from one case do not reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture s(c.list, {}, 1400, [&](SettingsFixture& f) {
            // Setup marked complete and the case's ids installed before the screen first reads the
            // family.
            f.family->setIsSetupCompleted(true);
            f.family->setInstalledAppIds(c.installed);
        });
        const auto& about = s.screen->settings().sections.at(2).items();
        // The last row of About: a banner, or the maker's page when nothing is promoted.
        const auto* banner = about.back().as<SettingsItem::AppBanner>();
        // A null banner maps to nullopt so one comparison covers both: with lumenote installed
        // quillcam is promoted, with both installed or an unreadable list nothing is.
        EXPECT_EQ(banner ? std::optional(banner->appInfo.id) : std::nullopt, c.promoted);
        // Five rows with a banner, four without, and the table shows the model's count.
        EXPECT_EQ(about.size(), c.promoted ? 5u : 4u);
        EXPECT_EQ(s.table()->numberOfRows(2), int(about.size()));
        // Row 3 is "our-apps" in every case, so without a banner the section ends on it.
        EXPECT_EQ(titlesOf(about)[3], settingsText("our-apps"));
    }
}

TEST(MySettingsViewControllerTests, EachSwitchWritesItsKeyAndSendsItsEventOnAndOff)
{
    SettingsFixture s;
    // Discards anything sent since the offset was taken, so the first click's check sees its own
    // event alone.
    s.analyticsEvents();
    // What each key should hold once written; a key no click has reached is still absent from the
    // store and skipped by the check below.
    std::map<std::string, bool> expected;
    for (const auto& row : kRows)
        expected[row.key] = row.byDefault;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.identifier);
        // Two clicks per row, first to the opposite of the default and then back. For
        // saveComposite, default true, the first click stores "false" and sends saveComposite
        // {"isOn":false}; the second stores "true".
        for (bool isOn : {!row.byDefault, row.byDefault}) {
            auto cell = s.switchCell(int(i));
            ASSERT_TRUE(cell);
            s.click(*cell->uiSwitch());
            EXPECT_EQ(cell->uiSwitch()->isOn(), isOn);
            expected[row.key] = isOn;
            // The others are as they were: untouched (absent) or holding their value.
            for (const auto& [key, value] : expected) {
                const std::string now = stored(*s.defaults, key);
                // The clicked key must be stored; any other key is checked only once written,
                // since rows later in the order are still absent.
                if (key == row.key || now != "absent") {
                    EXPECT_EQ(now, value ? "true" : "false") << key;
                }
            }
            // Exactly one event per click, named after the stored key rather than the row
            // identifier.
            EXPECT_EQ(s.analyticsEvents(), std::vector<std::string>{std::string(row.key) + (isOn ? R"( {"isOn":true})" : R"( {"isOn":false})")});
        }
    }
    // After every click, nothing is stored under the identifiers that differ from their keys.
    for (const char* identifier : kShortIdentifiers)
        EXPECT_EQ(stored(*s.defaults, identifier), "absent") << identifier;
    // The engine reads what the screen wrote.
    EXPECT_FALSE(s.app->enableSaveBackCamera());
    EXPECT_TRUE(s.stabilization->enableStabilization());
}

TEST(MySettingsViewControllerTests, AStoredValueThatIsNoBooleanShowsTheDefaultAndATurnWritesABoolean)
{
    // One value per key, each of a non-Boolean type: strings, integers and a fraction.
    const std::map<std::string, PropertyList> junk{
        {"saveComposite", "yes"},
        {"saveBackCamera", 2},
        {"saveFrontCamera", "on"},
        {"enableStabilization", 0.5},
        {"mirrorFrontCameraInCompositeSaved", "no"},
        {"enableTeleprompter", 7},
    };
    // Written before the engine objects exist, as an earlier run might leave them.
    SettingsFixture s(familyList(), [&](foundation::UserDefaults& defaults) {
        for (const auto& [key, value] : junk)
            defaults.set(key, value);
    });
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.identifier);
        auto cell = s.switchCell(int(i));
        ASSERT_TRUE(cell);
        // A value of the wrong type is read as absent: the switch shows its row's default.
        EXPECT_EQ(cell->uiSwitch()->isOn(), row.byDefault);
        s.click(*cell->uiSwitch());
        // The click flips from the shown default and replaces the junk with a real Boolean:
        // saveBackCamera held 2, showed off, and now reads "true".
        EXPECT_EQ(stored(*s.defaults, row.key), row.byDefault ? "false" : "true");
    }
}

TEST(MySettingsViewControllerTests, ARowShownAgainShowsTheStoredValueNotTheOneItShowedBefore)
{
    SettingsFixture s;
    // Changed behind the screen's back: by the camera screen, another window, another program.
    s.app->setEnableTeleprompter(true);
    s.stabilization->setEnableStabilization(false);
    // Cells show what they read when built; row 5 stays off until the table builds it again.
    EXPECT_FALSE(s.switchCell(5)->uiSwitch()->isOn()) << "nothing changes until the table asks again";
    // reload() makes the table ask for its rows again; settling lays them out.
    s.screen->reload();
    s.settle();
    // Rows 5 and 3 now show the changed values; row 0, untouched, still shows its default on.
    EXPECT_TRUE(s.switchCell(5)->uiSwitch()->isOn());
    EXPECT_FALSE(s.switchCell(3)->uiSwitch()->isOn());
    EXPECT_TRUE(s.switchCell(0)->uiSwitch()->isOn());
}

TEST(MySettingsViewControllerTests, AMissingTranslationShowsItsKey)
{
    // The library's bundle is found once, from the real main bundle; then the application's own
    // texts come from a main bundle that translates one label only.
    ASSERT_TRUE(kykit::libraryBundle());
    // A main bundle folder with an identifier, a version and an English strings file that
    // translates "Stabilization" alone.
    auto main = testing_support::makeTempDir("Main");
    testing_support::writeFile(main / "Info.json", R"({"CFBundleIdentifier": "com.vantrel.Bivista-Pro", "CFBundleShortVersionString": "1.0"})");
    testing_support::writeFile(main / "Resources/en.lproj/Localizable.strings", "\"Stabilization\" = \"Image steadying\";\n");
    // Set before the fixture is made, so the screen reads the application's texts from that
    // folder.
    testing_support::ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", main.c_str());

    SettingsFixture s;
    EXPECT_EQ(s.screen->titleForHeader(*s.table(), 0), std::optional<std::string>("Camera"));
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        EXPECT_EQ(s.switchCell(int(i))->label()->text(), i == 3 ? "Image steadying" : kRows[i].label) << kRows[i].identifier;
}

TEST(MySettingsViewControllerTests, Screenshots)
{
    BannerPictures pictures;
    auto list = familyList();
    // Index 1 is Lumenote, the promoted one, so its banner and icon are what the About section
    // shows.
    auto& lumenote = list.apps[1];
    lumenote.bannerURL = "https://www.vantrel.com/apps/lumenote/banner.jpg";
    lumenote.iconURL = "https://www.vantrel.com/apps/lumenote/icon.png";
    // A banner-shaped gradient varied along both axes, so the screenshot shows the picture was
    // loaded; the icon below is a white disc of radius 0.28 on a plain background.
    pictures.cache(lumenote.bannerURL, picture(700, 290, [](double x, double y) {
        const double wave = 0.5 + 0.5 * std::sin(x * 9 + y * 3);
        return uikit::UIColor{0.95 - 0.25 * y, 0.55 + 0.2 * wave * (1 - y), 0.2 + 0.3 * x, 1};
    }));
    pictures.cache(lumenote.iconURL, picture(114, 114, [](double x, double y) {
        return std::hypot(x - 0.5, y - 0.5) < 0.28 ? uikit::UIColor{1, 1, 1, 1} : uikit::UIColor{0.95, 0.69, 0.2, 1};
    }));
    // 844 points high: shorter than the table, so there is something to scroll.
    SettingsFixture s(list, {}, 844);
    // Runs the downloader's queue until empty, so the cached files reach the banner cell before
    // the first grab.
    s.loop.drain({pictures.queue});
    s.settle();
    auto top = s.grab();
    ASSERT_TRUE(top);
    ScreenFixture::save(*top, "settings-top.png");

    // Scrolled to the end with the wheel: the banner, the empty last section and the footer.
    auto table = s.table();
    // At most 20 turns of 240 angle units, stopping once the end is reached; the cap keeps the
    // loop finite if scrolling stops short.
    for (int i = 0; i < 20 && table->contentOffset().y < table->maximumContentOffset().y; ++i) {
        pointer::wheel(*s.window, {195, 500}, -240, Qt::NoModifier);
        s.settle();
    }
    // The bottom is reached and not passed: the offset stops at the maximum.
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    auto bottom = s.grab();
    ScreenFixture::save(*bottom, "settings-bottom.png");

    // Back to the top, the back camera's movie turned on.
    for (int i = 0; i < 20 && table->contentOffset().y > 0; ++i) {
        pointer::wheel(*s.window, {195, 500}, 240, Qt::NoModifier);
        s.settle();
    }
    s.click(*s.switchCell(1)->uiSwitch());
    auto turned = s.grab();
    ScreenFixture::save(*turned, "settings-switch-turned.png");
    // The click stored the new value before the pixel check.
    EXPECT_EQ(stored(*s.defaults, "saveBackCamera"), "true");
    // The switch's track shows the system green where it was grey.
    const auto box = s.switchCell(1)->uiSwitch()->convertRect(s.switchCell(1)->uiSwitch()->bounds(), nullptr);
    // A point 8 points into the switch on its vertical centre lies on its track: green there means
    // g above 150 and r below 120.
    const auto pixel = turned->pixelAt(int(box.x + 8), int(box.midY()));
    EXPECT_GT(pixel.g, 150);
    EXPECT_LT(pixel.r, 120);
}

// At the window's first size on a screen of 1366 × 768 the window is 336 points wide, narrower than
// the phone the rows were written for: a label too long for one line there wraps to a second and
// its row grows, where a short one keeps its row's height.
TEST(MySettingsViewControllerTests, ALabelTooLongForTheWindowsWidthWrapsAndItsRowGrows)
{
    SettingsFixture s(familyList(), {}, 727);
    // Narrowed to 336 after the screen is shown, then settled so the rows are laid out again at
    // that width.
    s.window->setFrame({0, 0, 336, 727});
    s.settle();
    auto shot = s.grab();
    ScreenFixture::save(*shot, "settings-336-wide.png");

    // Row 3, "Stabilization", is short; row 4 carries the longest label.
    auto shortRow = s.switchCell(3);
    auto longRow = s.switchCell(4);
    ASSERT_EQ(longRow->label()->text(), "Mirror front camera in composite");
    const auto& label = *longRow->label();
    const auto box = label.convertRect(label.bounds(), nullptr);
    // What the whole text takes at the label's width, broken between words.
    auto probe = uikit::UILabel::make();
    probe->setFont(label.font());
    probe->setNumberOfLines(0);
    probe->setText(label.text());
    // At 1000 points wide the text fits one line, which gives one line's height; the next check
    // makes sure it does not fit at the label's actual width.
    const double oneLine = probe->sizeThatFits({1000, 0}).height;
    ASSERT_GT(probe->sizeThatFits({1000, 0}).width, box.width) << "too long for one line at this width";
    // Measured at the label's own width the text breaks; at least two lines' height proves the
    // wrap.
    const double whole = probe->sizeThatFits({box.width, 0}).height;
    ASSERT_GE(whole, 2 * oneLine);
    // The cell's label must be at least that tall, and the long row taller than the short one.
    EXPECT_GE(box.height, whole) << "the label holds its whole text, not one line cut with an ellipsis";
    EXPECT_GT(longRow->bounds().height, shortRow->bounds().height);
    const auto row = longRow->convertRect(longRow->bounds(), nullptr);
    EXPECT_TRUE(box.y >= row.y && box.maxY() <= row.maxY()) << "the row holds its label";
    // Exact equality: the short label is one line high, as the probe measured.
    EXPECT_EQ(shortRow->label()->bounds().height, oneLine) << "a label that fits keeps to one line";
    // Text is drawn on the second line too: dark pixels in its band.
    int ink = 0;
    // The band runs from 3 points below the first line's bottom to 3 points above the second's, so
    // only the second line's glyphs count; a pixel with red under 100 counts as ink, and more than
    // 20 are needed.
    for (int y = int(box.y + oneLine + 3); y < int(box.y + 2 * oneLine - 3); ++y)
        for (int x = int(box.x); x < int(box.maxX()); ++x)
            ink += shot->pixelAt(x, y).r < 100;
    EXPECT_GT(ink, 20) << "the second line shows";
    // The switch stays within the window, beside the label.
    const auto toggle = longRow->uiSwitch()->convertRect(longRow->uiSwitch()->bounds(), nullptr);
    // The switch keeps the 16-point margin, its right edge at most 336 − 16 = 320, and starts at
    // or after the label's end.
    EXPECT_LE(toggle.maxX(), 336 - 16);
    EXPECT_GE(toggle.x, box.maxX());
}

// The camera screen's ways out.

TEST(MySettingsViewControllerTests, TheSettingsButtonPresentsANewSettingsScreenAtEachTap)
{
    // Pictures come from the temporary cache, so the settings' banner does not fetch.
    BannerPictures pictures;
    ScreenFixture f;
    f.show();
    // Read once before the taps, so each later read holds only what that tap sent.
    f.trackedEvents();
    std::shared_ptr<MySettingsViewController> first;
    for (int tap = 0; tap < 2; ++tap) {
        SCOPED_TRACE(tap);
        auto navigation = openSettings(f);
        ASSERT_TRUE(navigation);
        auto settings = std::dynamic_pointer_cast<MySettingsViewController>(navigation->topViewController());
        ASSERT_TRUE(settings);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        // A new screen at each tap: on the second, its pointer differs from the first one's.
        EXPECT_NE(settings, first);
        EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"tapSettings"});
        if (tap == 0) {
            auto shot = f.grab();
            ASSERT_TRUE(shot);
            ScreenFixture::save(*shot, "camera-screen-settings-open.png");
        }
        // The screen writes the camera screen's own settings.
        auto cell = std::dynamic_pointer_cast<SwitchCell>(settings->tableView()->cellForRow({0, 1}));
        ASSERT_TRUE(cell);
        // Row 1 is the back camera switch: off at first, on at the second tap because the first
        // screen stored it into the camera screen's app.
        EXPECT_EQ(cell->uiSwitch()->isOn(), tap == 1) << "the second screen shows what the first one stored";
        if (tap == 0) {
            const auto at = cell->uiSwitch()->convertRect(cell->uiSwitch()->bounds(), nullptr);
            pointer::click(*f.window, {at.midX(), at.midY()});
            f.settle();
            EXPECT_TRUE(f.app.enableSaveBackCamera());
            EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"saveBackCamera"});
        }
        first = settings;
        // Done is the navigation bar's only right button; a click on it and one loop step dismiss
        // the presented screen.
        ASSERT_EQ(navigation->navigationBar()->rightButtons().size(), 1u);
        const auto done = navigation->navigationBar()->rightButtons()[0]->convertRect(
            navigation->navigationBar()->rightButtons()[0]->bounds(), nullptr);
        pointer::click(*f.window, {done.midX(), done.midY()});
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(f.screen->presentedViewController()) << "Done closes it";
    }
}

TEST(MySettingsViewControllerTests, TheWheelAndTheTouchpadScrollTheSettingsUnderThePointer)
{
    BannerPictures pictures;
    ScreenFixture f;
    f.show();
    auto navigation = openSettings(f);
    ASSERT_TRUE(navigation);
    auto settings = std::dynamic_pointer_cast<MySettingsViewController>(navigation->topViewController());
    ASSERT_TRUE(settings);
    auto table = settings->tableView();
    // More than 200 points left to scroll, so no case below is cut short by the end of the list.
    ASSERT_GT(table->maximumContentOffset().y - table->contentOffset().y, 200) << "more settings than the window shows";

    // Where the pointer rests is a widget inside the table's (a switch, a row's label): the wheel
    // reaches the table all the same, and the rows move by what it turned.
    auto row = [&](int index) {
        auto cell = std::dynamic_pointer_cast<SwitchCell>(table->cellForRow({0, index}));
        EXPECT_TRUE(cell);
        return cell;
    };
    // A point on row 4's switch and one 40 points into row 5, where its label lies: both are
    // widgets inside the table.
    const auto switchBox = row(4)->uiSwitch()->convertRect(row(4)->uiSwitch()->bounds(), nullptr);
    const uikit::CGPoint onSwitch{switchBox.midX(), switchBox.midY()};
    const auto labelBox = row(5)->convertRect(row(5)->bounds(), nullptr);
    const uikit::CGPoint onLabel{labelBox.x + 40, labelBox.midY()};
    struct Case {
        const char* what;
        uikit::CGPoint at;
        QPoint angle;
        QPoint pixels;
        Qt::ScrollPhase phase;
        double moved;
    };
    // A wheel notch of 120 angle units moves 40 points, so 240 moves 80 and +120 moves back 40; a
    // touchpad update moves by its pixel delta, 25 and then 10, not by its angle, and the begin
    // and end phases move nothing.
    const Case cases[] = {
        {"a notch down over a switch", onSwitch, {0, -120}, {}, Qt::NoScrollPhase, 40},
        {"two notches down over a label", onLabel, {0, -240}, {}, Qt::NoScrollPhase, 80},
        {"a touchpad's swipe begins: nothing moves", onLabel, {}, {}, Qt::ScrollBegin, 0},
        {"the swipe goes on: by its pixels", onLabel, {0, -30}, {0, -25}, Qt::ScrollUpdate, 25},
        {"and on", onLabel, {0, -12}, {0, -10}, Qt::ScrollUpdate, 10},
        {"the swipe ends", onLabel, {}, {}, Qt::ScrollEnd, 0},
        {"a notch up", onLabel, {0, 120}, {}, Qt::NoScrollPhase, -40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The offset and row 0's top are read before each event; both must change by the same
        // amount.
        const double offset = table->contentOffset().y;
        const double top = row(0)->convertRect(row(0)->bounds(), nullptr).y;
        pointer::wheel(*f.window, c.at, c.angle, c.pixels, Qt::NoModifier, c.phase);
        f.settle();
        EXPECT_EQ(table->contentOffset().y - offset, c.moved);
        EXPECT_EQ(row(0)->convertRect(row(0)->bounds(), nullptr).y, top - c.moved) << "what shows moved with it";
    }
    auto shot = f.grab();
    ASSERT_TRUE(shot);
    ScreenFixture::save(*shot, "settings-scrolled-by-the-wheel.png");

    // The end of the list is as far as it goes.
    const auto middle = table->convertRect(table->bounds(), nullptr);
    // 40 notches at 40 points each ask for 1600 points; the offset must still stop at the maximum.
    for (int i = 0; i < 40; ++i)
        pointer::wheel(*f.window, {middle.midX(), middle.midY()}, {0, -120}, {}, Qt::NoModifier);
    f.settle();
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
}

TEST(MySettingsViewControllerTests, TurningStabilisationOffTurnsItOffOnBothVideoConnections)
{
    BannerPictures pictures;
    ScreenFixture f;
    f.show();
    // Every connection of the back and front cameras' video outputs, gathered again on each call
    // so the check sees the current ones.
    auto connections = [&] {
        std::vector<std::shared_ptr<avfoundation::AVCaptureConnection>> all;
        for (const auto& output : {f.manager().backCameraVideoDataOutput(), f.manager().frontCameraVideoDataOutput()})
            for (const auto& connection : output->connections())
                all.push_back(connection);
        return all;
    };
    // One connection per camera, both starting with standard stabilization.
    ASSERT_EQ(connections().size(), 2u);
    for (const auto& connection : connections())
        ASSERT_EQ(connection->preferredVideoStabilizationMode(), avfoundation::AVCaptureVideoStabilizationMode::standard);

    // Opened by calling tapSettings directly; the loop step lets the presentation complete.
    f.screen->tapSettings();
    f.loop.advance(1);
    f.settle();
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(f.screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto settings = std::dynamic_pointer_cast<MySettingsViewController>(navigation->topViewController());
    auto cell = std::dynamic_pointer_cast<SwitchCell>(settings->tableView()->cellForRow({0, 3}));
    ASSERT_TRUE(cell);
    // Row 3 is the stabilization switch, on by default, so one click turns it off.
    ASSERT_EQ(cell->switchIdentifier(), "enableStabilization");
    const auto at = cell->uiSwitch()->convertRect(cell->uiSwitch()->bounds(), nullptr);
    pointer::click(*f.window, {at.midX(), at.midY()});
    f.settle();
    // Both connections follow the switch.
    for (const auto& connection : connections())
        EXPECT_EQ(connection->preferredVideoStabilizationMode(), avfoundation::AVCaptureVideoStabilizationMode::off);
    // The camera screen's fixture uses the standard defaults, and the value lands there as a
    // Boolean false.
    EXPECT_EQ(stored(*foundation::UserDefaults::standard(), "enableStabilization"), "false");
}

TEST(MySettingsViewControllerTests, ATapOnTheThumbnailOpensTheNewestAssetsFolderAndIsTrackedEvenWhenNothingOpens)
{
    // Installed, the opener records each URL handed to it.
    testing_support::RecordingURLOpener opener;
    opener.install();
    const auto folders = photos::PHPhotoLibrary::userFolders();
    // A movie in the videos folder, so the thumbnail leads to that folder.
    testing_support::writeFile(folders.videos / "Bivista 2026-01-01 10-00-05.mov", "mov");
    ScreenFixture f({}, [](ScreenFixture& fixture) {
        // A 4 × 4 image from 64 bytes, four per pixel, all 200; set before the screen shows, so
        // the thumbnail is visible.
        auto png = uikit::UIImage::make(4, 4, 1, std::vector<std::uint8_t>(64, 200))->pngData();
        fixture.app.setLastTakenAssetData(*png);
    });
    f.show();
    f.trackedEvents();
    const auto& thumbnail = *f.screen->controls().lastTakenImageView;
    ASSERT_FALSE(thumbnail.isHidden());
    const auto box = thumbnail.convertRect(thumbnail.bounds(), nullptr);
    pointer::click(*f.window, {box.midX(), box.midY()});
    f.settle();
    // The folder is handed over as a file URL.
    EXPECT_EQ(opener.opened(), std::vector<std::string>{foundation::URL::fileURL(folders.videos).absoluteString()});
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"tapLastSaved"});

    // Precondition: the string does not parse as a URL.
    ASSERT_FALSE(foundation::URL::parse("photos redirect"));
    f.screen->openPhotoLibrary("photos redirect");
    f.settle();
    // Nothing more reaches the opener, yet the tracked events read tapLastSaved once more.
    EXPECT_EQ(opener.opened().size(), 1u) << "nothing more opened";
    EXPECT_EQ(f.trackedEvents(), std::vector<std::string>{"tapLastSaved"});
    opener.uninstall();
}

// Every way out to another program that a person takes, on a machine where nothing can be
// started for it (no xdg-open): a card over the window says what could not be opened, as the
// terms' page does, and Close takes it away. One opening whose program starts and then fails is
// told the same way once its end is known.
namespace {

// The centre of a view in window coordinates, where pointer::click lands.
uikit::CGPoint centreInWindow(const uikit::UIView& view)
{
    const auto box = view.convertRect(view.bounds(), nullptr);
    return {box.midX(), box.midY()};
}

// The screen on top of the window: what the camera screen presents, followed to its end.
std::shared_ptr<uikit::UIViewController> onTop(ScreenFixture& f)
{
    // Starts at the camera screen and follows presentedViewController until nothing more is
    // presented; with nothing presented it returns the camera screen itself.
    std::shared_ptr<uikit::UIViewController> top = f.screen;
    while (auto next = top->presentedViewController())
        top = next;
    return top;
}

// A click on a row of the settings, scrolled into view first as a person scrolls to it.
void clickRow(ScreenFixture& f, uikit::IndexPath row)
{
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(f.screen->presentedViewController());
    ASSERT_TRUE(navigation);
    // The navigation's first controller is the settings screen even after the about screen is
    // pushed on top.
    auto settings = std::dynamic_pointer_cast<MySettingsViewController>(navigation->viewControllers().front());
    ASSERT_TRUE(settings);
    auto table = settings->tableView();
    // Scrolled without animation so the cell exists and is in view before its centre is taken.
    table->scrollRectToVisible(table->rectForRow(row), uikit::Animated::no);
    f.settle();
    auto cell = table->cellForRow(row);
    ASSERT_TRUE(cell);
    pointer::click(*f.window, centreInWindow(*cell));
    // One loop step for what the click starts, such as a push or an open request.
    f.loop.advance(1);
    f.settle();
}

// A click on the about screen's underlined words (the maker's other applications).
void clickAboutLink(ScreenFixture& f)
{
    // Row 0 of About opens the about screen.
    clickRow(f, {2, 0});
    auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(f.screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto about = std::dynamic_pointer_cast<kykit::AboutViewController>(navigation->topViewController());
    ASSERT_TRUE(about) << "the about screen is shown";
    auto label = about->lastDescriptionLabel();
    // The range of the underlined words in the label's text; NSNotFound means the words are not
    // there.
    const auto link = label->attributedText().rangeOfString(kykit::libraryLocalizedString("description-4-other-apps-underlined-text", "About"));
    ASSERT_NE(link.location, uikit::NSNotFound);
    const auto bounds = label->bounds();
    // A grid every 4 points, from 2 points in, asks which character lies under each point.
    for (double y = 2; y < bounds.height; y += 4)
        for (double x = 2; x < bounds.width; x += 4) {
            const auto index = label->characterIndexAt({x, y});
            // Only a character strictly inside the range, neither its first nor its last, counts,
            // so the click does not land on the link's edge.
            if (index && *index > link.location && *index + 1 < link.location + link.length) {
                const auto at = label->convertPoint({x, y}, nullptr);
                pointer::click(*f.window, at);
                f.loop.advance(1);
                f.settle();
                return;
            }
        }
    // Reached only when no grid point fell inside the link.
    FAIL() << "no point of the label shows the link";
}

} // namespace

TEST(MySettingsViewControllerTests, EachOpeningThatCannotStartShowsACardSayingWhyAndCloseTakesItAway)
{
    BannerPictures pictures;
    const auto folders = photos::PHPhotoLibrary::userFolders();
    // A movie in the videos folder, so the thumbnail case opens that folder.
    testing_support::writeFile(folders.videos / "Bivista 2026-01-01 10-00-05.mov", "mov");
    // The folder the camera error's OK opens, as a plain path for the card's text.
    const std::string preferences = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier).string();
    // Marks the front wide camera's input as failing, which raises the alert the third case
    // clicks.
    auto failingFrontCamera = [](avfoundation::DeviceProfile& p) {
        for (auto& camera : p.cameras)
            if (camera.uniqueID == "front-wide")
                camera.failInput = true;
    };
    // Every case starts with a thumbnail, so the thumbnail case has something to click.
    auto withThumbnail = [](ScreenFixture& fixture) {
        fixture.app.setLastTakenAssetData(*uikit::UIImage::make(4, 4, 1, std::vector<std::uint8_t>(64, 200))->pngData());
    };
    struct Case {
        const char* what;
        ScreenFixture::ProfileChange change;
        std::function<void(ScreenFixture&)> act;
        // What was handed to the opener, and what the card says then.
        std::string opened;
        std::string card;
    };
    // The store's host, the prefix of the review and banner URLs.
    const std::string store(kykit::AppStore::kStoreHost);
    // An empty card text stands for the browser message built from the URL actually opened, so
    // query parameters need not be spelled out in the table.
    const Case cases[] = {
        {"the thumbnail", {}, [](ScreenFixture& f) {
             pointer::click(*f.window, centreInWindow(*f.screen->controls().lastTakenImageView));
             f.settle();
         },
            foundation::URL::fileURL(folders.videos).absoluteString(), "No file manager could be started for " + folders.videos.string()},
        {"the layout panel's (i)", {}, [](ScreenFixture& f) {
             pointer::click(*f.window, centreInWindow(*f.screen->controls().layoutButton));
             f.settle();
             pointer::click(*f.window, centreInWindow(*f.screen->layoutPanel()->infoButton()));
             f.settle();
         },
            guideURL().absoluteString(), "No browser could be started for " + guideURL().absoluteString()},
        {"the camera error's OK, which opens the settings folder", failingFrontCamera, [](ScreenFixture& f) {
             ASSERT_TRUE(f.alert());
             pointer::click(*f.window, centreInWindow(*f.alert()->actionButtons().front()));
             f.loop.advance(1);
             f.settle();
         },
            foundation::URL::fileURL(preferences).absoluteString(), "No file manager could be started for " + preferences},
        {"Write a Review", {}, [](ScreenFixture& f) { openSettings(f); clickRow(f, {1, 1}); },
            store + "/app/id" + std::string(kAppStoreId) + "?action=write-review", ""},
        {"Our Apps", {}, [](ScreenFixture& f) { openSettings(f); clickRow(f, {2, 3}); },
            kykit::AppStore::shared().developerURL(kykit::AppStore::kCampaignSettings).absoluteString(), ""},
        {"the family banner", {}, [](ScreenFixture& f) { openSettings(f); clickRow(f, {2, 4}); }, store + "/app/id", ""},
        {"the about screen's link", {}, [](ScreenFixture& f) { openSettings(f); clickAboutLink(f); },
            kykit::AppStore::shared().developerURL("ky-about").absoluteString(), ""},
    };
    // Each case gets its own opener and fixture.
    auto check = [&](const Case& c) {
        testing_support::RecordingURLOpener opener;
        opener.install();
        // Answers false: the opener reports that nothing could be started.
        opener.setAnswer(false);
        // A failed assertion leaves this case only; the opener goes with the case in any event.
        struct Uninstall {
            testing_support::RecordingURLOpener& opener;
            ~Uninstall() { opener.uninstall(); }
        } uninstall{opener};
        ScreenFixture f(c.change, withThumbnail);
        f.show();
        c.act(f);
        f.loop.advance(1); // the card's animated arrival
        f.settle();
        // Exactly one opening per case; the URL is compared by prefix only.
        ASSERT_EQ(opener.opened().size(), 1u);
        const std::string opened = opener.opened().front();
        EXPECT_EQ(opened.substr(0, c.opened.size()), c.opened);
        // The banner's URL must also end with the settings-banner campaign, which the prefix does
        // not cover.
        if (c.what == std::string("the family banner")) {
            EXPECT_TRUE(opened.ends_with(std::string("&ct=") + kykit::AppStore::kCampaignSettingsBanner)) << opened;
        }
        auto card = std::dynamic_pointer_cast<uikit::OpenFailureViewController>(onTop(f));
        ASSERT_TRUE(card) << "a card shows";
        // Empty card text: the browser message with the URL as opened, campaign suffix included.
        const std::string said = c.card.empty() ? "No browser could be started for " + opened : c.card;
        EXPECT_EQ(card->statusLabel()->text(), said);
        ASSERT_FALSE(card->closeButton()->isHidden());
        // c refers into cases, so comparing the what pointers picks out the thumbnail and review
        // cases for screenshots.
        if (c.what == cases[0].what || c.what == cases[3].what)
            ScreenFixture::save(*f.grab(), std::string("open-failed-") + (c.what == cases[0].what ? "thumbnail" : "review") + ".png");

        // Close and a loop step remove the card; onTop then finds something else.
        pointer::click(*f.window, centreInWindow(*card->closeButton()));
        f.loop.advance(1);
        f.settle();
        EXPECT_FALSE(std::dynamic_pointer_cast<uikit::OpenFailureViewController>(onTop(f))) << "Close takes it away";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

TEST(MySettingsViewControllerTests, AProgramThatStartsAndThenFailsIsToldOnTheSameCard)
{
    // No answer is set here, and right after the click nothing covers the screen.
    testing_support::RecordingURLOpener opener;
    opener.install();
    const auto folders = photos::PHPhotoLibrary::userFolders();
    // A picture in the photos folder: the thumbnail now leads to that folder.
    testing_support::writeFile(folders.photos / "Bivista 2026-01-01 10-00-05.png", "png");
    ScreenFixture f({}, [](ScreenFixture& fixture) {
        fixture.app.setLastTakenAssetData(*uikit::UIImage::make(4, 4, 1, std::vector<std::uint8_t>(64, 200))->pngData());
    });
    f.show();
    pointer::click(*f.window, centreInWindow(*f.screen->controls().lastTakenImageView));
    f.loop.advance(1);
    f.settle();
    ASSERT_EQ(opener.opened(), std::vector<std::string>{foundation::URL::fileURL(folders.photos).absoluteString()});
    // Handed over and not yet ended: nothing covers the camera screen.
    EXPECT_EQ(onTop(f), f.screen) << "handed over: nothing to tell yet";

    // The file manager's starter ends as xdg-open does when it finds no program for a folder.
    ASSERT_TRUE(opener.endLatest(std::unexpected(foundation::NSError::withDescription(services::URLOpener::kErrorDomain, 3,
        "no program that opens it was found (xdg-open ended with status 3)"))));
    // A loop step delivers the ending to the screen.
    f.loop.advance(1);
    f.settle();
    auto card = std::dynamic_pointer_cast<uikit::OpenFailureViewController>(onTop(f));
    ASSERT_TRUE(card);
    // The card joins a lead-in with the folder path, then the error's description after a colon.
    EXPECT_EQ(card->statusLabel()->text(), "No file manager could open " + folders.photos.string()
            + ": no program that opens it was found (xdg-open ended with status 3)");
    ScreenFixture::save(*f.grab(), "open-failed-later.png");

    // A program that ends well says nothing.
    pointer::click(*f.window, centreInWindow(*card->closeButton()));
    f.loop.advance(1);
    f.settle();
    pointer::click(*f.window, centreInWindow(*f.screen->controls().lastTakenImageView));
    f.settle();
    // An empty result: the program ended without error.
    ASSERT_TRUE(opener.endLatest({}));
    f.loop.advance(1);
    f.settle();
    // No card: the camera screen is still on top.
    EXPECT_EQ(onTop(f), f.screen);
    opener.uninstall();
}
