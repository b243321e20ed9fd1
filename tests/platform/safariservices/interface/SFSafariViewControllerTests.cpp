/*
 * Drives SFSafariViewController through a real window and a manually advanced run loop, with a
 * RecordingURLOpener installed so each test sees which addresses were opened and can set the
 * opener's answer or finish its latest request. An https address is passed to the opener and the
 * sheet dismisses itself. Other schemes are refused, logged once and explained on the sheet. A
 * failure of the opener, at once or while the sheet is leaving, puts an OpenFailureViewController
 * card in the sheet's place. The delegate records each initial-load result, and clicks reach
 * buttons through their window coordinates.
 */
#include <gtest/gtest.h>

#include "platform/uikit/interface/Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/safariservices/interface/SFSafariViewController.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/OpenFailureViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;
using safariservices::SFSafariViewController;

namespace {

// Keeps every initial-load outcome in order, so a test checks both the value and that exactly one
// report arrived.
struct Loads : safariservices::SFSafariViewControllerDelegate {
    void safariViewControllerDidCompleteInitialLoad(SFSafariViewController&, bool loaded) override { results.push_back(loaded); }
    std::vector<bool> results;
};

struct Fixture {
    // Declared first so the Qt application exists before the scene and window members below are
    // built; the comma expression only runs the call.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    testing_support::RecordingURLOpener opener;
    std::shared_ptr<Loads> delegate = std::make_shared<Loads>();

    Fixture()
    {
        window->setFrame({0, 0, 390, 844});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Paired with uninstall in the destructor, so the recording opener is in place only for
        // this Fixture's lifetime.
        opener.install();
    }
    ~Fixture() { opener.uninstall(); }

    std::shared_ptr<SFSafariViewController> show(const std::string& url)
    {
        auto page = SFSafariViewController::make(*foundation::URL::parse(url));
        page->setDelegate(delegate);
        root->present(page, Animated::yes);
        // A full second covers the 0.3 s presentation and what follows it, so callers see the
        // settled state.
        loop.advance(1);
        return page;
    }
};

} // namespace

TEST(SFSafariViewControllerTests, AnHttpsPageGoesToTheBrowserAndTheSheetCloses)
{
    Fixture f;
    auto page = f.show("https://vantrel.com/terms?lang=en");
    // The Close button stays hidden for a page handed on to the browser; only a refused page shows
    // it.
    EXPECT_TRUE(page->closeButton()->isHidden());
    EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{"https://vantrel.com/terms?lang=en"}));
    EXPECT_EQ(f.delegate->results, (std::vector<bool>{true}));
    EXPECT_FALSE(f.root->presentedViewController());
}

TEST(SFSafariViewControllerTests, OtherSchemesAreRefusedWithAClearErrorAndOneLogLine)
{
    // Plain http is refused along with file, script and ftp addresses; only https goes to the
    // opener.
    for (const char* url : {"http://vantrel.com/terms", "file:///etc/passwd", "javascript:alert(1)", "ftp://vantrel.com/x"}) {
        SCOPED_TRACE(url);
        // A new Fixture for each address keeps opener records, delegate results and the presented
        // sheet from carrying across iterations.
        Fixture f;
        auto capture = testing_support::LogCapture::install();
        auto page = f.show(url);
        EXPECT_TRUE(f.opener.opened().empty());
        EXPECT_EQ(f.delegate->results, (std::vector<bool>{false}));
        EXPECT_EQ(f.root->presentedViewController(), page) << "the sheet stays to show why";
        // Exactly one record for each refused address, in the Web category, and it names the
        // address.
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].category, "Web");
        EXPECT_NE(capture->records()[0].message.find(url), std::string::npos);
        EXPECT_NE(page->statusLabel()->text().find("https"), std::string::npos);
        capture->uninstall();

        // A person closes it with the Close button under the message.
        f.window->layoutIfNeeded();
        ASSERT_FALSE(page->closeButton()->isHidden());
        // Converting to nullptr gives window coordinates for the click; layout has just run, so
        // the button's bounds are final.
        const CGRect close = page->closeButton()->convertRect(page->closeButton()->bounds(), nullptr);
        pointer::click(*f.window, {close.midX(), close.midY()});
        f.loop.advance(1);
        EXPECT_FALSE(f.root->presentedViewController());
    }
}

// The sheet gives way to the application's card, which says so in the sheet's own words, and
// Close takes the card away.
TEST(SFSafariViewControllerTests, ABrowserThatCannotStartIsReported)
{
    Fixture f;
    // The opener reports that nothing could be started, so the load report is false even for an
    // https page.
    f.opener.setAnswer(false);
    auto capture = testing_support::LogCapture::install();
    f.show("https://vantrel.com/privacy");
    // A further second lets the sheet finish leaving so the card can be presented in its place.
    f.loop.advance(1);
    EXPECT_EQ(f.delegate->results, (std::vector<bool>{false}));
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
    auto card = std::dynamic_pointer_cast<OpenFailureViewController>(f.root->presentedViewController());
    ASSERT_TRUE(card) << "the card took the sheet's place";
    EXPECT_EQ(card->statusLabel()->text(), "No browser could be started for https://vantrel.com/privacy");
    f.window->layoutIfNeeded();
    testing_support::saveScreenshot(*f.window->snapshot(), "web-page-no-browser.png");
    const CGRect close = card->closeButton()->convertRect(card->closeButton()->bounds(), nullptr);
    pointer::click(*f.window, {close.midX(), close.midY()});
    f.loop.advance(1);
    EXPECT_FALSE(f.root->presentedViewController());
}

// The browser's starter fails just after it took the page, while the sheet is still leaving: the
// card comes once the sheet is gone (a card presented during the sheet's way out would be refused).
TEST(SFSafariViewControllerTests, ABrowserThatFailsWhileTheSheetLeavesIsToldOnTheCardOnceItIsGone)
{
    Fixture f;
    auto page = SFSafariViewController::make(*foundation::URL::parse("https://vantrel.com/terms"));
    page->setDelegate(f.delegate);
    f.root->present(page, Animated::yes);
    f.loop.advance(0.35); // in at 0.3 s, handed to the browser, on its way out for 0.3 s
    ASSERT_EQ(f.delegate->results, (std::vector<bool>{true}));
    ASSERT_TRUE(page->isBeingDismissed());

    // endLatest finishes the open the opener had already accepted, with an error: the late-failure
    // path, unlike setAnswer(false).
    ASSERT_TRUE(f.opener.endLatest(std::unexpected(foundation::NSError::withDescription(services::URLOpener::kErrorDomain, 3,
        "no program that opens it was found (xdg-open ended with status 3)"))));
    // runUntilIdle runs queued work without moving the clock, so the 0.3 s dismissal is still
    // under way and the card must wait.
    f.loop.runUntilIdle();
    EXPECT_EQ(f.root->presentedViewController(), page) << "the sheet is still leaving";
    // Once time passes the end of the dismissal, the card appears with the error's description
    // after the address.
    f.loop.advance(1);
    auto card = std::dynamic_pointer_cast<OpenFailureViewController>(f.root->presentedViewController());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->statusLabel()->text(),
        "No browser could open https://vantrel.com/terms: no program that opens it was found (xdg-open ended with status 3)");
}

TEST(SFSafariViewControllerTests, ScreenshotOfARefusedPage)
{
    Fixture f;
    f.show("http://vantrel.com/terms");
    f.window->layoutIfNeeded();
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    // Saves the refused sheet, message and Close button, for a visual check; the only assertion is
    // that a snapshot was taken.
    testing_support::saveScreenshot(*picture, "web-page-refused.png");
}
