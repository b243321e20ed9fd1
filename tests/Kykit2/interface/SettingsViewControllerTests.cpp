/*
 * Drives SettingsViewController inside a navigation controller in a real window, with a manual run
 * loop and a recording URL opener. The Screen fixture builds and shows the controller, installs
 * the opener and attaches a Listener delegate. At each delegate call the Listener records the
 * opener's count, the presented controller and the navigation top, so a test can tell what had
 * already happened when the delegate heard. Clicks go through QTest at window points, then Qt
 * events are pumped and `settle` advances the loop one step and lays the window out. Tests run one
 * row type at a time and also cover footers, reloading and the Done button.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QTest>

#include "Kykit2/interface/AboutViewController.h"
#include "Kykit2/interface/AppBannerCell.h"
#include "Kykit2/interface/SettingsViewController.h"
#include "Kykit2/interface/UnderlinedFooterView.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/messageui/interface/MFMailComposeViewController.h"
#include "platform/safariservices/interface/SFSafariViewController.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UIActivityViewController.h"
#include "platform/uikit/interface/UINavigationBar.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;
using kykit::SettingsItem;
using kykit::SettingsSection;
using kykit::SettingsViewController;
using testing_support::ScopedEnvironmentVariable;

namespace {

// The same store prefix and campaign query as in the sections tests; expected links are built by
// concatenation.
const std::string kStore = "https://apps.vantrel.com";
const std::string kTokens = "?at=1l3vpXj&pt=118207458&ct=";

foundation::URL url(const std::string& text)
{
    return *foundation::URL::parse(text);
}

std::string settingsText(const char* key)
{
    return kykit::libraryLocalizedString(key, "Settings");
}

// Banner input with id and store id; only the store id varies between tests.
kykit::AppInfo family(std::string appStoreId)
{
    kykit::AppInfo info;
    info.id = "lumenote";
    info.appStoreId = std::move(appStoreId);
    info.name = "Lumenote";
    info.slogan = "Voice notes that write themselves down";
    info.tint = "F2B134";
    return info;
}

// A cell of the application's own, as a switch row is.
class NoteCell : public UITableViewCell {
public:
    // Only forwards to the base; the type exists so a dynamic cast can show the table made this
    // class.
    NoteCell(Private, CellStyle style, std::string id) : UITableViewCell(Private{}, style, std::move(id)) {}
};

// A custom header type, so a test can check by cast that the kit used the given header class.
class BadgeHeader : public UITableViewHeaderFooterView {
public:
    BadgeHeader(Private, std::string id) : UITableViewHeaderFooterView(Private{}, std::move(id)) {}
};

// What the delegate heard, and what had happened by then.
struct Listener : kykit::SettingsViewControllerDelegate {
    // One delegate call: the item's title and a snapshot of state at that moment.
    struct Call {
        std::string title;
        std::size_t openedBefore;
        std::shared_ptr<UIViewController> presentedBefore;
        std::shared_ptr<UIViewController> topBefore;
    };
    // Set by Screen before any tap; each call dereferences it.
    testing_support::RecordingURLOpener* opener = nullptr;
    std::vector<Call> calls;

    void settingsViewController(SettingsViewController& controller, const SettingsItem& item) override
    {
        // Null when the controller has no navigation controller; topBefore is then null too.
        auto navigation = controller.navigationController();
        calls.push_back({item.title(), opener->opened().size(), controller.presentedViewController(),
            navigation ? navigation->topViewController() : nullptr});
    }
};

// The screen in a navigation controller in a tall window, with a recording URL opener.
struct Screen {
    // The comma expression runs ensureQtApplication while members are initialized, before the
    // window members below are made, since members initialize in declaration order.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    testing_support::RecordingURLOpener opener;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<SettingsViewController> screen;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();

    // The default height of 1400 points gives the tests' rows room; a test that wants wrapping
    // narrows the window afterwards.
    explicit Screen(kykit::Settings settings, SettingsViewController::CloseButton close = SettingsViewController::CloseButton::hidden,
        double height = 1400)
    {
        // Installed before the controller exists, so any open made while building or showing it is
        // recorded.
        opener.install();
        listener->opener = &opener;
        screen = std::make_shared<SettingsViewController>(std::move(settings), close);
        // The delegate is attached before the screen is shown, so no tap can reach a controller
        // with no listener.
        screen->setDelegate(listener);
        navigation = UINavigationController::make(screen);
        window->setFrame({0, 0, 390, height});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // One settle finishes the first layout, so rows have frames before the first click.
        settle();
    }
    // Uninstalled so the recording opener does not outlive its Screen.
    ~Screen() { opener.uninstall(); }

    void settle()
    {
        loop.advance(1);
        window->layoutIfNeeded();
    }
    // A click where a person would put the pointer, in window points.
    void click(CGPoint at)
    {
        // Points are truncated to whole pixels; a click at 60.7 lands at 60.
        QTest::mouseClick(window->widget(), Qt::LeftButton, {}, QPoint(int(at.x), int(at.y)));
        // Qt must deliver the click before settle runs queued work and layout.
        testing_support::pumpEvents();
        settle();
    }
    void click(const std::shared_ptr<UIView>& view)
    {
        // Converting to a null view gives window coordinates, which `click` expects.
        const CGRect box = view->convertRect(view->bounds(), nullptr);
        click({box.midX(), box.midY()});
    }
    // On the row's title, left of any detail or switch.
    void clickRow(IndexPath path)
    {
        auto table = screen->tableView();
        const CGRect box = table->convertRect(table->rectForRow(path), nullptr);
        // 60 points in from the row's left edge lands on the title, before any detail text or
        // switch on the right.
        click({box.x + 60, box.midY()});
    }
    // Returns null when no button has the title; callers assert on the result.
    std::shared_ptr<UIButton> sheetButton(UIActivityViewController& sheet, const std::string& title)
    {
        for (const auto& b : sheet.activityButtons())
            if (b->title(UIControlState::normal) == title)
                return b;
        return nullptr;
    }
};

} // namespace

// Each case puts one item in an untitled section. Rows that present check the sheet was already
// presented when the delegate heard; others check the opener already held 1 entry, or 0 for rows
// with no URL.
TEST(SettingsViewControllerTests, EachBuiltInRowOpensExactlyItsURLAndThenTellsTheDelegate)
{
    ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", "1");
    const std::string mailto = "mailto:help@vantrel.com?subject=Bivista%20Pro%20v1.0";
    struct Case {
        const char* name;
        SettingsItem item;
        std::string opened;     // what the URL opener receives, in the end
        bool presents;          // a sheet or page is shown when the delegate hears
    } cases[] = {
        {"review", SettingsItem::review("1528364017"), kStore + "/app/id1528364017?action=write-review", false},
        {"email", SettingsItem::email("help@vantrel.com"), mailto, true},
        {"terms", SettingsItem::termsOfUse(url("https://www.vantrel.com/terms")), "https://www.vantrel.com/terms", true},
        {"privacy", SettingsItem::privacyPolicy(url("https://www.vantrel.com/privacy")), "https://www.vantrel.com/privacy", true},
        {"banner", SettingsItem::appBanner(family("1461207395")), kStore + "/app/id1461207395" + kTokens + "settings-app-banner", false},
        {"our apps", SettingsItem::ourApps(), kStore + "/developer/id1451207734" + kTokens + "ky-settings", false},
        {"custom", SettingsItem::custom("tips", "Tips", nullptr), "", false},
        {"custom privacy", SettingsItem::customPrivacyPolicy(), "", false},
        {"list", SettingsItem::list("Quality", {"High"}, 0), "", false},
        {"custom cell", SettingsItem::customCell("note", kykit::CellClass::of<NoteCell>(), nullptr), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(kykit::Settings({SettingsSection::custom("", {c.item})}));
        s.clickRow({0, 0});
        ASSERT_EQ(s.listener->calls.size(), 1u) << "once";
        const auto& call = s.listener->calls[0];
        EXPECT_EQ(call.title, c.item.title());
        if (c.presents)
            EXPECT_TRUE(call.presentedBefore) << "the sheet was on its way when the delegate heard";
        else
            EXPECT_EQ(call.openedBefore, c.opened.empty() ? 0u : 1u) << "the page was opened before the delegate heard";
        EXPECT_EQ(s.opener.opened(), c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
        // Every kind of row is deselected after the tap.
        EXPECT_FALSE(s.screen->tableView()->indexPathForSelectedRow()) << "deselected";
    }
}

TEST(SettingsViewControllerTests, TheShareSheetHoldsTheStoreLinkAsAURLAndOffersToOpenIt)
{
    Screen s(kykit::Settings({SettingsSection::share({SettingsItem::share("1528364017")})}));
    s.clickRow({0, 0});
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(s.screen->presentedViewController());
    ASSERT_TRUE(sheet);
    const std::string link = kStore + "/app/id1528364017" + kTokens + "inapp-share";
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    auto shared = std::get_if<foundation::URL>(&sheet->activityItems()[0]);
    ASSERT_TRUE(shared) << "a URL, not text";
    EXPECT_EQ(shared->absoluteString(), link);
    // Printing, assigning to contact, saving to the camera roll and adding to the reading list
    // must all be excluded.
    for (const auto& excluded : {UIActivityType::print(), UIActivityType::assignToContact(), UIActivityType::saveToCameraRoll(),
             UIActivityType::addToReadingList()})
        EXPECT_NE(std::ranges::find(sheet->excludedActivityTypes(), excluded), sheet->excludedActivityTypes().end()) << excluded.rawValue;
    ASSERT_EQ(s.listener->calls.size(), 1u);
    // The delegate heard with this very sheet already presented.
    EXPECT_EQ(s.listener->calls[0].presentedBefore, sheet);
    EXPECT_TRUE(s.opener.opened().empty());

    // Opening from the sheet records the link but does not tell the delegate again.
    s.click(s.sheetButton(*sheet, "Open in Browser"));
    EXPECT_EQ(s.opener.opened(), std::vector<std::string>{link});
    EXPECT_EQ(s.listener->calls.size(), 1u);
}

// With mail unavailable, the feedback row does nothing at all (no open, no delegate, no sheet) yet
// is still deselected; the review row below still reaches the delegate.
TEST(SettingsViewControllerTests, FeedbackWithoutAMailProgramOpensNothingAndTellsNoOne)
{
    ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", "0");
    Screen s(kykit::Settings({SettingsSection::share({SettingsItem::email("help@vantrel.com"), SettingsItem::review("1")})}));
    s.clickRow({0, 0});
    EXPECT_TRUE(s.opener.opened().empty());
    EXPECT_TRUE(s.listener->calls.empty());
    EXPECT_FALSE(s.screen->presentedViewController());
    EXPECT_FALSE(s.screen->tableView()->indexPathForSelectedRow());
    s.clickRow({0, 1});
    EXPECT_EQ(s.listener->calls.size(), 1u) << "the other rows still tell";
}

TEST(SettingsViewControllerTests, TheComposerIsDismissedWhenTheMailProgramTookTheMail)
{
    ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", "1");
    Screen s(kykit::Settings({SettingsSection::share({SettingsItem::email("help@vantrel.com")})}));
    s.clickRow({0, 0});
    // A second settle lets the composer hand its mail to the opener and be dismissed.
    s.settle();
    EXPECT_EQ(s.opener.opened().size(), 1u);
    EXPECT_FALSE(s.screen->presentedViewController());
    EXPECT_EQ(s.listener->calls.size(), 1u) << "the finished mail tells the delegate nothing more";
}

// An invalid store id logs one record and opens nothing, but the delegate is still told and the
// next row still opens.
TEST(SettingsViewControllerTests, AFamilyIdentifierThatMakesNoURLOpensNothingButTheDelegateHears)
{
    auto capture = testing_support::LogCapture::install();
    Screen s(kykit::Settings({SettingsSection::about({SettingsItem::appBanner(family("14 61")), SettingsItem::ourApps()})}));
    // Records logged while building are dropped, so only the tap's record counts.
    capture->clear();
    s.clickRow({0, 0});
    EXPECT_TRUE(s.opener.opened().empty());
    ASSERT_EQ(s.listener->calls.size(), 1u);
    EXPECT_EQ(capture->records().size(), 1u);
    s.clickRow({0, 1});
    EXPECT_EQ(s.opener.opened().size(), 1u) << "the screen goes on";
    capture->uninstall();
}

// The About row pushes the About screen, with its descriptions and year carried over and no close
// button, before the delegate hears.
TEST(SettingsViewControllerTests, TheAboutRowPushesTheAboutScreenWhoseLinkOpensTheMakersPage)
{
    kykit::About about(nullptr, std::vector<std::string>{"One paragraph."}, "2019", url("https://www.vantrel.com/egg.png"));
    Screen s(kykit::Settings({SettingsSection::about({SettingsItem::about(about)})}));
    s.clickRow({0, 0});
    auto screen = std::dynamic_pointer_cast<kykit::AboutViewController>(s.navigation->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->about().descriptions, std::vector<std::string>{"One paragraph."});
    EXPECT_EQ(screen->about().yearMadeIn, "2019");
    EXPECT_FALSE(screen->showCloseButton());
    ASSERT_EQ(s.listener->calls.size(), 1u);
    EXPECT_EQ(s.listener->calls[0].topBefore, screen) << "pushed before the delegate heard";
    EXPECT_TRUE(s.opener.opened().empty());

    // The screen's own tests tap the link's ink; here its completion shows where it leads.
    const auto& links = screen->lastDescriptionLabel()->underlinedTexts();
    ASSERT_EQ(links.size(), 1u);
    ASSERT_TRUE(links[0].tapCompletion);
    links[0].tapCompletion();
    // The link's completion opens the developer page with the "ky-about" campaign.
    EXPECT_EQ(s.opener.opened(), std::vector<std::string>{kStore + "/developer/id1451207734" + kTokens + "ky-about"});
}

// The generator runs once per tap and its controller is pushed before the delegate hears.
TEST(SettingsViewControllerTests, GeneratedScreensArePushed)
{
    auto pushed = std::make_shared<UIViewController>();
    int made = 0;
    Screen s(kykit::Settings({SettingsSection::custom("More", {SettingsItem::customGenerator("more", [&] {
        ++made;
        return pushed;
    }, "More", nullptr)})}));
    s.clickRow({0, 0});
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s.navigation->topViewController(), pushed);
    ASSERT_EQ(s.listener->calls.size(), 1u);
    EXPECT_EQ(s.listener->calls[0].topBefore, pushed);
}

TEST(SettingsViewControllerTests, ListRowsShowTheirChoiceAndNoneOutsideTheList)
{
    struct Case {
        std::optional<int> selected;
        std::string detail;
    } cases[] = {{1, "Low"}, {0, "High"}, {std::nullopt, ""}, {2, ""}, {-1, ""}};
    std::vector<SettingsItem> rows;
    for (const auto& c : cases)
        rows.push_back(SettingsItem::list("Quality", {"High", "Low"}, c.selected));
    Screen s(kykit::Settings({SettingsSection::custom("Video", rows)}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto cell = std::dynamic_pointer_cast<kykit::UITableViewStyle1Cell>(s.screen->tableView()->cellForRow({0, int(i)}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), "Quality");
        EXPECT_EQ(cell->detailTextLabel()->text(), cases[i].detail);
        EXPECT_EQ(cell->accessoryType(), UITableViewCell::AccessoryType::disclosureIndicator);
        // List rows keep a disclosure indicator and carry no icon.
        EXPECT_FALSE(cell->imageView()->image());
    }
}

// Builds four sections from a description: a custom cell, a footer with a title, a custom header
// and footer, and share. Cell types list three entries, while header and footer types list
// UnderlinedFooterView twice, once for each section that names it.
TEST(SettingsViewControllerTests, RowsHeadersAndFootersComeFromTheDescription)
{
    auto note = [](std::shared_ptr<UITableViewCell> cell) {
        cell->textLabel()->setText("configured");
        return cell;
    };
    auto badge = [](std::shared_ptr<UITableViewHeaderFooterView> view) {
        view->textLabel()->setText("BADGE");
        return view;
    };
    auto links = [](std::shared_ptr<UITableViewHeaderFooterView> view) {
        std::static_pointer_cast<kykit::UnderlinedFooterView>(view)->configure("Read the terms", {});
        return view;
    };
    const auto header = kykit::HeaderFooterClass::of<BadgeHeader>();
    const auto footer = kykit::HeaderFooterClass::of<kykit::UnderlinedFooterView>();
    kykit::Settings settings({
        SettingsSection::custom("Camera", {SettingsItem::customCell("note", kykit::CellClass::of<NoteCell>(), note)}),
        SettingsSection::customFooter("Links", {SettingsItem::ourApps()}, footer, links),
        SettingsSection::customHeaderFooter({SettingsItem::appBanner(family("1")), SettingsItem::list("Q", {}, std::nullopt)}, header,
            badge, footer, links),
        SettingsSection::share({SettingsItem::share("1")}),
    });
    Screen s(settings);
    auto screen = s.screen;
    std::vector<std::string> cells, views;
    for (const auto& type : screen->cellTypes())
        cells.push_back(type.reuseIdentifier);
    for (const auto& type : screen->headerFooterViewTypes())
        views.push_back(type.reuseIdentifier);
    EXPECT_EQ(cells, (std::vector<std::string>{"NoteCell", "AppBannerCell", "UITableViewStyle1Cell"}));
    EXPECT_EQ(views, (std::vector<std::string>{"UnderlinedFooterView", "BadgeHeader", "UnderlinedFooterView"}));

    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 4);
    auto noteCell = table->cellForRow({0, 0});
    EXPECT_TRUE(std::dynamic_pointer_cast<NoteCell>(noteCell));
    EXPECT_EQ(noteCell->textLabel()->text(), "configured");
    EXPECT_TRUE(std::dynamic_pointer_cast<kykit::AppBannerCell>(table->cellForRow({2, 0})));
    auto share = table->cellForRow({3, 0});
    EXPECT_EQ(share->textLabel()->text(), settingsText("share"));
    ASSERT_TRUE(share->imageView()->image());
    EXPECT_EQ(share->imageView()->image()->width(), 32);
    EXPECT_EQ(share->accessoryType(), UITableViewCell::AccessoryType::none);

    // A titled section's header is a label whose text is the title in capitals.
    auto title = std::dynamic_pointer_cast<UILabel>(table->headerView(1));
    ASSERT_TRUE(title) << "a titled section shows its title";
    EXPECT_EQ(title->text(), "LINKS");
    auto badgeView = std::dynamic_pointer_cast<BadgeHeader>(table->headerView(2));
    ASSERT_TRUE(badgeView);
    EXPECT_EQ(badgeView->textLabel()->text(), "BADGE");
    EXPECT_TRUE(std::dynamic_pointer_cast<kykit::UnderlinedFooterView>(table->footerView(1)));
    EXPECT_TRUE(std::dynamic_pointer_cast<kykit::UnderlinedFooterView>(table->footerView(2)));
    // Sections that give no footer class get no footer view.
    EXPECT_FALSE(table->footerView(0));
    EXPECT_FALSE(table->footerView(3));
    EXPECT_EQ(screen->titleForHeader(*table, 2), std::nullopt) << "the header view stands in for the empty title";
    EXPECT_EQ(screen->titleForHeader(*table, 3), settingsText("section-share"));
}

// The rows' texts were written for the phone's width; in a narrower window a title that does not
// fit on one line wraps, whatever kind of row shows it (a built-in one, a list, a cell of the
// application's own), and the row grows with it. A title that fits keeps its one line.
TEST(SettingsViewControllerTests, ATitleTooLongForTheWindowWrapsInEveryKindOfRow)
{
    const std::string longTitle = "Keep every recording in the library";
    auto note = [longTitle](std::shared_ptr<UITableViewCell> cell) {
        cell->textLabel()->setText(longTitle);
        return cell;
    };
    kykit::Settings settings({SettingsSection::custom("Rows", {
        SettingsItem::custom("short", "Short", nullptr),
        SettingsItem::custom("long", longTitle, nullptr),
        SettingsItem::list(longTitle, {"On"}, 0),
        SettingsItem::customCell("note", kykit::CellClass::of<NoteCell>(), note),
    })});
    Screen s(settings);
    // Narrowed after building, so the relayout in settle has to make the long titles wrap.
    s.window->setFrame({0, 0, 260, 1400});
    s.settle();
    auto table = s.screen->tableView();
    const auto shortRow = table->cellForRow({0, 0});
    const double oneLine = shortRow->textLabel()->bounds().height;
    ASSERT_GT(oneLine, 0);
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        const auto cell = table->cellForRow({0, row});
        const auto& label = *cell->textLabel();
        ASSERT_EQ(label.text(), longTitle);
        // Its natural width with unlimited room exceeds the label's width, so the title cannot fit
        // on one line.
        EXPECT_GT(label.sizeThatFits({10000, 0}).width, label.bounds().width) << "too long for one line here";
        EXPECT_GE(label.bounds().height, 2 * oneLine) << "on two lines, not cut";
        EXPECT_GT(cell->bounds().height, shortRow->bounds().height);
        const auto box = label.convertRect(label.bounds(), cell.get());
        EXPECT_GE(box.y, 10) << "the row holds its title with its margins";
        EXPECT_LE(box.maxY(), cell->bounds().height - 10) << "the row holds its title with its margins";
    }
    testing_support::saveScreenshot(*s.window->snapshot(), "settings-narrow-titles.png");
}

// setSettings alone leaves the table as it was; reload called from another thread is queued to the
// main queue and applied at the next settle.
TEST(SettingsViewControllerTests, NewSettingsShowOnlyAfterReloadWhichMayComeFromAnyThread)
{
    Screen s(kykit::Settings({SettingsSection::custom("A", {SettingsItem::ourApps()})}));
    auto table = s.screen->tableView();
    s.screen->setSettings(kykit::Settings({SettingsSection::custom("A", {SettingsItem::ourApps(), SettingsItem::customPrivacyPolicy()})}));
    s.settle();
    EXPECT_EQ(table->numberOfRows(0), 1) << "no reload yet";
    std::thread elsewhere([&] { s.screen->reload(); });
    elsewhere.join();
    EXPECT_EQ(table->numberOfRows(0), 1) << "queued for the main queue";
    s.settle();
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), settingsText("privacy-policy"));
}

TEST(SettingsViewControllerTests, TheVersionFooterReadsTheBundlesVersionAndBuild)
{
    (void)kykit::libraryBundle(); // found beside the program before the main bundle moves
    auto application = testing_support::makeTempDir("app-bundle");
    testing_support::writeFile(application / "Info.json", R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": "34"})");
    auto strings = testing_support::makeTempDir("strings-bundle");
    testing_support::writeFile(strings / "en.lproj" / "Settings.strings", "\"made-with-love\" = \"With love\";\n");
    auto translated = testing_support::makeTempDir("translated-bundle");
    testing_support::writeFile(translated / "en.lproj" / "Settings.strings", "\"version %@ build %@\" = \"Version %@ (%@)\";\n");

    auto app = foundation::Bundle::atPath(application);
    // The strings table has no version key, so the key itself, "version %@ build %@", is the
    // format and is filled with 1.2 and 34.
    EXPECT_EQ(kykit::versionFooterText(*foundation::Bundle::atPath(strings), *app), "version 1.2 build 34\nWith love")
        << "a table without the key takes the key as the format";
    // This table translates the version format but lacks "made-with-love", so that key shows as
    // is.
    EXPECT_EQ(kykit::versionFooterText(*foundation::Bundle::atPath(translated), *app), "Version 1.2 (34)\nmade-with-love");

    // An empty description shows only the footer, under the application at 1.2 (34).
    ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", application.c_str());
    Screen s{kykit::Settings()};
    auto table = s.screen->tableView();
    auto footer = s.screen->footerLabel();
    // With no sections the footer label is the table footer, at the top, 50 points high and as
    // wide as the table.
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_EQ(table->tableFooterView(), footer);
    EXPECT_EQ(footer->text(), "version 1.2 build 34\n" + settingsText("made-with-love"));
    EXPECT_EQ(footer->frame().y, 0);
    EXPECT_EQ(footer->frame().height, 50);
    EXPECT_EQ(footer->frame().width, table->bounds().width);
    EXPECT_EQ(footer->textAlignment(), NSTextAlignment::center);
    EXPECT_EQ(footer->numberOfLines(), 0);
    EXPECT_EQ(footer->font(), UIFont::systemFont(14, UIFont::Weight::light));
}

// Without a close button there is no right bar item. With one, the navigation is presented and
// tapping Done dismisses it.
TEST(SettingsViewControllerTests, TheDoneButtonIsThereWhenAskedForAndClosesTheScreen)
{
    {
        Screen s{kykit::Settings()};
        EXPECT_FALSE(s.screen->navigationItem().rightBarButtonItem());
        EXPECT_EQ(s.screen->title(), settingsText("Settings"));
        EXPECT_EQ(s.screen->view()->backgroundColor(), UIColor::white());
    }
    Screen s{kykit::Settings(), SettingsViewController::CloseButton::shown};
    auto presenter = std::make_shared<UIViewController>();
    // The presenter becomes the root so the navigation can be presented over it, which gives Done
    // something to dismiss.
    s.window->setRootViewController(presenter);
    presenter->present(s.navigation, Animated::no);
    s.settle();
    auto done = s.screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    ASSERT_EQ(s.navigation->navigationBar()->rightButtons().size(), 1u);
    s.click(s.navigation->navigationBar()->rightButtons()[0]);
    EXPECT_FALSE(presenter->presentedViewController());
}
