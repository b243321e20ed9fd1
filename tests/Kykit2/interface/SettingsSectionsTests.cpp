/*
 * Tests the kit's two settings sections, the about section and the share section, each hosted in a
 * list inside a HostedView. Every test builds a section from optional inputs, then reads the texts
 * on screen or taps a title or a point. It advances the hosted clock and checks what the recording
 * opener received and whether a sheet sits above the root controller. The helpers below build the
 * shared inputs. `shown` reduces the screen's texts to the known titles in order, so whole row
 * layouts compare as one vector. An environment variable sets, case by case, whether mail can be
 * sent.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DeclarativeFixture.h"
#include "Kykit2/interface/AboutUsView.h"
#include "Kykit2/interface/ActivityView.h"
#include "Kykit2/interface/SafariView.h"
#include "Kykit2/interface/SettingsAboutSection.h"
#include "Kykit2/interface/SettingsShareSection.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/ScopedEnvironmentVariable.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIActivityViewController.h"
#include "platform/uikit/interface/UIButton.h"
#include "support/LogCapture.h"

using kykit::SettingsAboutSection;
using kykit::SettingsShareSection;
using kykit_testing::HostedView;
using kykit_testing::labelWithText;
using kykit_testing::texts;
using testing_support::ScopedEnvironmentVariable;

namespace {

// Store prefix for expected links: a link is kStore, a path, kTokens and then a campaign name,
// compared as whole strings and never parsed.
const std::string kStore = "https://apps.vantrel.com";
// Ends in "ct=" so the campaign name, such as "settings-app-banner", is appended directly.
const std::string kTokens = "?at=1l3vpXj&pt=118207458&ct=";
// The banner's text begins with this header and goes on past it, so `shown` matches it by prefix
// rather than by equality.
const std::string kBannerHeader = "Hope you try this app";

// Reads the key from the kit's "Settings" table, so expectations follow the same localization the
// section uses.
std::string settingsText(const char* key)
{
    return kykit::libraryLocalizedString(key, "Settings");
}
std::string aboutTitle()
{
    return kykit::libraryLocalizedString("About", "About");
}

// Precondition: the text must parse, because the parse result is dereferenced without a check;
// only literals are passed.
foundation::URL url(const std::string& text)
{
    return *foundation::URL::parse(text);
}

// Banner input in which only the store id varies; a test passes "14 61", whose space keeps the
// store link from forming a URL.
kykit::AppInfo family(std::string appStoreId)
{
    kykit::AppInfo info;
    info.appStoreId = std::move(appStoreId);
    info.name = "Lumenote";
    info.slogan = "Voice notes that write themselves down";
    info.tint = "F2B134";
    info.iconURL = "https://www.vantrel.com/lumenote/icon.png";
    info.bannerURL = "https://www.vantrel.com/lumenote/cover.png";
    return info;
}

// An About with no thumbnail and two paragraphs, enough to build the section and its About sheet.
kykit::About about()
{
    return kykit::About(nullptr, std::vector<std::string>{"One.", "Two."}, "2019", url("https://www.vantrel.com/egg.png"));
}

// The titles among `known` that the screen shows, in order.
std::vector<std::string> shown(const HostedView& f, const std::vector<std::string>& known)
{
    // Texts come in screen order; any text not in `known` (such as the version line) is dropped,
    // and every banner text becomes the single token "banner".
    std::vector<std::string> found;
    for (const auto& text : texts(f.top()->view())) {
        const bool banner = text.starts_with(kBannerHeader);
        if (banner || std::ranges::find(known, text) != known.end())
            found.push_back(banner ? "banner" : text);
    }
    return found;
}

// An application's own browser, written as a caller of the kit writes one: it adds nothing to the
// kit's browser and hands each make and each update on to it.
struct Browser
    : swiftui::UIViewControllerRepresentable<Browser, safariservices::SFSafariViewController, kykit::SafariViewCoordinator> {
    kykit::SafariView page;

    explicit Browser(foundation::URL address) : page(std::move(address)) {}
    std::shared_ptr<kykit::SafariViewCoordinator> makeCoordinator() const { return page.makeCoordinator(); }
    std::shared_ptr<safariservices::SFSafariViewController> makeUIViewController(Context& context) const
    {
        return page.makeUIViewController(context);
    }
    void updateUIViewController(safariservices::SFSafariViewController& controller, Context& context) const
    {
        page.updateUIViewController(controller, context);
    }
};

// Counts only exact matches, so opens of other pages do not disturb it; at time 2 the same URL
// must appear twice.
bool hasOpened(const HostedView& f, const std::string& expected, std::size_t times)
{
    return std::ranges::count(f.opener.opened(), expected) == static_cast<long>(times);
}

} // namespace

// The five cases switch terms, privacy and banner on alone and all together; the expected order is
// header, About, terms, privacy, our apps, banner, thanks, and absent inputs simply drop out.
TEST(SettingsAboutSectionTests, ShowsARowForEachGivenInputInOrderBetweenHeaderAndFooter)
{
    const std::vector<std::string> known{"ABOUT", aboutTitle(), settingsText("terms-of-use"), settingsText("privacy-policy"),
        settingsText("our-apps"), settingsText("made-with-love")};
    struct Case {
        const char* name;
        bool terms, privacy, banner;
        std::vector<std::string> rows;
    } cases[] = {
        {"nothing optional", false, false, false, {"ABOUT", aboutTitle(), settingsText("our-apps"), settingsText("made-with-love")}},
        {"privacy only", false, true, false,
            {"ABOUT", aboutTitle(), settingsText("privacy-policy"), settingsText("our-apps"), settingsText("made-with-love")}},
        {"terms only", true, false, false,
            {"ABOUT", aboutTitle(), settingsText("terms-of-use"), settingsText("our-apps"), settingsText("made-with-love")}},
        {"banner only", false, false, true, {"ABOUT", aboutTitle(), settingsText("our-apps"), "banner", settingsText("made-with-love")}},
        {"everything", true, true, true,
            {"ABOUT", aboutTitle(), settingsText("terms-of-use"), settingsText("privacy-policy"), settingsText("our-apps"), "banner",
                settingsText("made-with-love")}},
    };
    kykit_testing::FakePictures pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case, so nothing one case builds or taps carries into the next.
        HostedView f(swiftui::List(SettingsAboutSection(about(),
            c.terms ? std::optional(url("https://www.vantrel.com/terms")) : std::nullopt,
            c.privacy ? std::optional(url("https://www.vantrel.com/privacy")) : std::nullopt,
            c.banner ? std::optional(family("1461207395")) : std::nullopt, pictures.source())));
        EXPECT_EQ(shown(f, known), c.rows);
        const auto all = texts(f.top()->view());
        // The version line is not among the known titles, so it is found by position, as the text
        // right after the thanks.
        auto thanks = std::ranges::find(all, settingsText("made-with-love"));
        ASSERT_NE(thanks, all.end());
        ASSERT_NE(thanks + 1, all.end());
        EXPECT_TRUE(thanks[1].starts_with("version ")) << thanks[1] << ": the version line follows the thanks";
    }
}

// Four rows, each tapped twice; the second tap must open the page again, so no row may latch after
// its first open.
TEST(SettingsAboutSectionTests, EachTapOpensItsPageWithItsCampaignAndPagesOpenAgainOnTheNextTap)
{
    kykit_testing::FakePictures pictures;
    HostedView f(swiftui::List(SettingsAboutSection(about(), url("https://www.vantrel.com/terms"),
        url("https://www.vantrel.com/privacy"), family("1461207395"), pictures.source())));
    struct Case {
        std::string title;
        std::string opened;
    } cases[] = {
        {settingsText("our-apps"), kStore + "/developer/id1451207734" + kTokens + "ky-settings"},
        {settingsText("terms-of-use"), "https://www.vantrel.com/terms"},
        {settingsText("privacy-policy"), "https://www.vantrel.com/privacy"},
        {"Lumenote", kStore + "/app/id1461207395" + kTokens + "settings-app-banner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (std::size_t time = 1; time <= 2; ++time) {
            ASSERT_TRUE(f.clickText(c.title));
            // One tick lets the tap's queued work run before the opener is read.
            f.advance(1);
            EXPECT_TRUE(hasOpened(f, c.opened, time)) << ::testing::PrintToString(f.opener.opened());
            EXPECT_EQ(f.top(), f.controller) << "the page left the window; no sheet stays";
        }
    }
    // Four rows times two taps each gives 8 opens; any extra open would break this total.
    EXPECT_EQ(f.opener.opened().size(), 8u) << "each tap opened exactly its page";
}

// The first click lands 30 points in from the window's right edge, level with the our-apps title,
// in the row's free space; the second lands at x = 2, level with the banner's name but outside its
// card.
TEST(SettingsAboutSectionTests, TheRowTakesTapsInItsFreeSpaceAndTheBannerOnlyOnTheCard)
{
    HostedView f(swiftui::List(SettingsAboutSection(about(), std::nullopt, std::nullopt, family("1461207395"),
        kykit_testing::FakePictures().source())));
    auto title = labelWithText(f.top()->view(), settingsText("our-apps"));
    ASSERT_TRUE(title);
    const auto row = kykit_testing::windowFrame(*title);
    f.click({f.window->bounds().width - 30, row.y + row.height / 2});
    f.advance(1);
    EXPECT_EQ(f.opener.opened().size(), 1u) << "the free space right of the title belongs to the row";

    auto name = labelWithText(f.top()->view(), "Lumenote");
    ASSERT_TRUE(name);
    const auto nameFrame = kykit_testing::windowFrame(*name);
    f.click({2, nameFrame.y + nameFrame.height / 2});
    f.advance(1);
    EXPECT_EQ(f.opener.opened().size(), 1u) << "left of the card is no banner";
}

TEST(SettingsAboutSectionTests, ABannerWhoseStoreLinkIsNoURLIsLoggedAndOpensNothing)
{
    auto capture = testing_support::LogCapture::install();
    HostedView f(swiftui::List(SettingsAboutSection(about(), std::nullopt, std::nullopt, family("14 61"),
        kykit_testing::FakePictures().source())));
    // Lines logged while building the section are cleared, so only what the tap logs is counted.
    capture->clear();
    ASSERT_TRUE(f.clickText("Lumenote"));
    f.advance(1);
    EXPECT_TRUE(f.opener.opened().empty());
    // The cover picture is fetched on another queue and may log on its own schedule: only the
    // link's line counts here.
    const auto messages = capture->messages();
    EXPECT_EQ(std::ranges::count_if(messages, [](const std::string& m) { return m.find("store link") != std::string::npos; }), 1)
        << ::testing::PrintToString(messages);
    // The our-apps row still opens after the failed banner, showing the failure stays inside the
    // banner.
    ASSERT_TRUE(f.clickText(settingsText("our-apps")));
    EXPECT_EQ(f.opener.opened().size(), 1u) << "the section goes on";
    capture->uninstall();
}

// The About row presents its page in a sheet rather than opening a URL; closing it in code must
// still reset its presented flag.
TEST(SettingsAboutSectionTests, TheAboutRowShowsTheAboutPageInASheetThatClosesByHand)
{
    HostedView f(swiftui::List(SettingsAboutSection(about(), std::nullopt, std::nullopt, std::nullopt,
        kykit_testing::FakePictures().source())));
    ASSERT_TRUE(f.clickText(aboutTitle()));
    f.advance(1);
    ASSERT_NE(f.top(), f.controller);
    EXPECT_TRUE(labelWithText(f.top()->view(), kykit::libraryLocalizedString("Made by Vantrel", "About")));
    EXPECT_TRUE(f.opener.opened().empty());
    // Dismissed directly and not through a button, so the flag has to follow the dismissal itself.
    f.top()->dismiss(uikit::Animated::no);
    f.advance(1);
    EXPECT_EQ(f.top(), f.controller);
    ASSERT_TRUE(f.clickText(aboutTitle())) << "closed by hand, its Boolean is false: the next tap opens it again";
    f.advance(1);
    EXPECT_NE(f.top(), f.controller);
}

// The row icon is 32 by 32 points whether About carries a 4×4 thumbnail or none at all.
TEST(SettingsAboutSectionTests, TheAboutIconIsA32PointCanvasWithOrWithoutAThumbnail)
{
    testing_support::ensureQtApplication();
    auto withIcon = kykit::About(uikit::UIImage::make(4, 4, 1, std::vector<std::uint8_t>(64, 255)), std::vector<std::string>{},
        "2019", url("https://www.vantrel.com/egg.png"));
    for (const auto& icon : {SettingsAboutSection::aboutIcon(withIcon), SettingsAboutSection::aboutIcon(about())}) {
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width(), 32);
        EXPECT_EQ(icon->height(), 32);
    }
}

// The header shows the localized section title in capitals; `withHeader` swaps the placeholder
// "SECTION-SHARE" for that real text, so `shown` can match it.
TEST(SettingsShareSectionTests, ShowsARowForEachGivenInputAndTheMailRowOnlyWhileMailCanBeSent)
{
    const std::vector<std::string> known{
        "SECTION-SHARE", settingsText("share"), settingsText("review-on-app-store"), settingsText("email-feedback")};
    const std::string header = [] {
        std::string text = settingsText("section-share");
        // Each char goes through unsigned char before std::toupper, because passing a negative
        // char value is undefined.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    auto withHeader = known;
    withHeader[0] = header;
    struct Case {
        const char* name;
        bool share, review, email, canSend;
        std::vector<std::string> rows;
    } cases[] = {
        {"nothing", false, false, false, true, {header}},
        {"all, mail possible", true, true, true, true, {header, known[1], known[2], known[3]}},
        {"all, no mail", true, true, true, false, {header, known[1], known[2]}},
        {"mail only, possible", false, false, true, true, {header, known[3]}},
        {"review only", false, true, false, true, {header, known[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable is scoped to one iteration and restored when it ends, so each case sets its
        // own mail state.
        ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", c.canSend ? "1" : "0");
        HostedView f(swiftui::List(SettingsShareSection(c.share ? std::optional<std::string>("1528364017") : std::nullopt,
            c.review ? std::optional<std::string>("1528364017") : std::nullopt,
            c.email ? std::optional<std::string>("help@vantrel.com") : std::nullopt)));
        // Case "all, no mail" expects three entries: mail unavailable hides the feedback row even
        // when an address is given.
        EXPECT_EQ(shown(f, withHeader), c.rows);
    }
}

// Subject and share items are computed at construction, so they are checked on the value, with no
// host.
TEST(SettingsShareSectionTests, TheSubjectAndTheSharedLinkAreMadeOnceFromTheInputs)
{
    SettingsShareSection none(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(none.subject, "");
    EXPECT_TRUE(none.shareActivityItems.empty());
    // The share id becomes exactly one item, a URL ending in the "inapp-share" campaign.
    SettingsShareSection all("1528364017", "1", "help@vantrel.com");
    EXPECT_EQ(all.subject, "Bivista Pro v1.0");
    ASSERT_EQ(all.shareActivityItems.size(), 1u);
    auto link = std::get_if<foundation::URL>(&all.shareActivityItems[0]);
    ASSERT_TRUE(link) << "a URL, not text";
    EXPECT_EQ(link->absoluteString(), kStore + "/app/id1528364017" + kTokens + "inapp-share");
}

// Review and mail each open their URL on every tap, and neither leaves a presented controller
// behind.
TEST(SettingsShareSectionTests, ReviewAndMailOpenTheirPagesOnEachTapAndNoSheetStays)
{
    ScopedEnvironmentVariable mail("BIVISTA_CANSENDMAIL", "1");
    HostedView f(swiftui::List(SettingsShareSection(std::nullopt, "1528364017", "help@vantrel.com")));
    struct Case {
        std::string title;
        std::string opened;
    } cases[] = {
        {settingsText("review-on-app-store"), kStore + "/app/id1528364017?action=write-review"},
        {settingsText("email-feedback"), "mailto:help@vantrel.com?subject=Bivista%20Pro%20v1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        for (std::size_t time = 1; time <= 2; ++time) {
            ASSERT_TRUE(f.clickText(c.title));
            f.advance(1);
            EXPECT_TRUE(hasOpened(f, c.opened, time)) << ::testing::PrintToString(f.opener.opened());
            EXPECT_EQ(f.top(), f.controller);
        }
    }
}

// The share sheet is opened twice, closed once by Cancel and once by Open in Browser; only the
// second opens anything, so after both passes the opener holds the store link once.
TEST(SettingsShareSectionTests, TheShareSheetSharesTheStoreLinkAndClosesOnCancelAndOnAnActivity)
{
    HostedView f(swiftui::List(SettingsShareSection("1528364017", std::nullopt, std::nullopt)));
    const std::string link = kStore + "/app/id1528364017" + kTokens + "inapp-share";
    for (const std::string choice : {"Cancel", "Open in Browser"}) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(f.clickText(settingsText("share")));
        f.advance(1);
        std::shared_ptr<uikit::UIButton> button;
        for (const auto& b : kykit_testing::all<uikit::UIButton>(f.top()->view()))
            if (b->title(uikit::UIControlState::normal) == choice)
                button = b;
        ASSERT_TRUE(button) << "the share sheet shows";
        // The screenshot is taken only on the Cancel pass, while the sheet is showing.
        if (choice == "Cancel")
            if (auto shot = f.window->snapshot())
                testing_support::saveScreenshot(*shot, "kit-share-sheet.png");
        const auto frame = kykit_testing::windowFrame(*button);
        f.click({frame.x + frame.width / 2, frame.y + frame.height / 2});
        f.advance(1);
        EXPECT_EQ(f.top(), f.controller) << "the sheet closed and its Boolean is false";
    }
    EXPECT_EQ(f.opener.opened(), std::vector<std::string>{link}) << "the one shared item is the store link";
}

// An invalid share id gives no items and one log record, and the share row is left out while the
// review row stays.
TEST(SettingsShareSectionTests, AShareLinkThatIsNoURLIsLoggedAndItsRowLeftOut)
{
    auto capture = testing_support::LogCapture::install();
    SettingsShareSection section("15 28", "1528364017", std::nullopt);
    EXPECT_TRUE(section.shareActivityItems.empty());
    EXPECT_EQ(capture->records().size(), 1u);
    // Logging is restored before hosting, so only the constructor's record was counted.
    capture->uninstall();
    HostedView f{swiftui::List(section)};
    EXPECT_FALSE(labelWithText(f.top()->view(), settingsText("share")));
    EXPECT_TRUE(labelWithText(f.top()->view(), settingsText("review-on-app-store")));
}

// Mail availability is read each time the body is evaluated, not once at construction: flipping
// the variable and forcing an update makes the row appear.
TEST(SettingsShareSectionTests, TheMailRowIsAskedForAtEveryEvaluation)
{
    std::optional<ScopedEnvironmentVariable> mail;
    mail.emplace("BIVISTA_CANSENDMAIL", "0");
    HostedView f(swiftui::List(SettingsShareSection(std::nullopt, std::nullopt, "help@vantrel.com")));
    EXPECT_FALSE(labelWithText(f.top()->view(), settingsText("email-feedback")));
    // Resetting first runs the old variable's restore before the new value is set.
    mail.reset();
    mail.emplace("BIVISTA_CANSENDMAIL", "1");
    // Forces a body evaluation now; settle then lets the new row lay out.
    f.controller->hostingView()->updateNow();
    f.settle();
    EXPECT_TRUE(labelWithText(f.top()->view(), settingsText("email-feedback"))) << "shown once mail can be sent";
}

// A non-https terms URL is not opened; a sheet explains why and logs one record, and it reopens on
// the next tap once it has been closed.
TEST(SettingsAboutSectionTests, APageThatIsNotHttpsStaysInItsSheetToSayWhyUntilClosed)
{
    auto capture = testing_support::LogCapture::install();
    HostedView f(swiftui::List(SettingsAboutSection(about(), url("http://www.vantrel.com/terms"), std::nullopt, std::nullopt,
        kykit_testing::FakePictures().source())));
    ASSERT_TRUE(f.clickText(settingsText("terms-of-use")));
    f.advance(1);
    EXPECT_TRUE(f.opener.opened().empty());
    ASSERT_NE(f.top(), f.controller) << "the sheet says why";
    EXPECT_EQ(capture->records().size(), 1u);
    f.top()->dismiss(uikit::Animated::no);
    f.advance(1);
    ASSERT_TRUE(f.clickText(settingsText("terms-of-use")));
    f.advance(1);
    EXPECT_NE(f.top(), f.controller) << "closed, its Boolean was false: the next tap shows it again";
    capture->uninstall();
}

// The Browser wrapper forwards every make and update to the kit's SafariView; when the body swaps
// its address, the opener must still hold only the first page.
TEST(SettingsSectionViewsTests, TheKitsBrowserHandedAnUpdateKeepsThePageItOpened)
{
    // Evaluated again with another address, the browser keeps the page it opened and opens no other.
    struct Screen : swiftui::View<Screen> {
        // Flipped by the button; each flip re-evaluates the body with the other address.
        swiftui::State<bool> second{false};
        swiftui::AnyView body() const
        {
            const bool two = second.get();
            return swiftui::VStack(swiftui::Button([s = second] { s.set(true); }, swiftui::Text(two ? "second" : "first")),
                Browser(url(two ? "https://www.vantrel.com/privacy" : "https://www.vantrel.com/terms")));
        }
    };
    HostedView f{Screen()};
    f.advance(1);
    // The browser opens its page through the opener when it is made.
    ASSERT_EQ(f.opener.opened(), std::vector<std::string>{"https://www.vantrel.com/terms"});
    ASSERT_TRUE(f.clickText("first"));
    f.advance(1);
    ASSERT_TRUE(labelWithText(f.top()->view(), "second")) << "the body was evaluated again";
    EXPECT_EQ(f.opener.opened(), std::vector<std::string>{"https://www.vantrel.com/terms"});
}
