/*
 * Tests the mail composer controller, which sends nothing itself. Once its presentation has run,
 * it hands a mailto URL built from its recipients and subject to the installed URL opener. The
 * opener's answer decides the result: success reports sent, and a refusal reports failed with an
 * error and a "Mail" log line. The Fixture shows a window with a root controller, runs a manual
 * run loop that tests advance explicitly, and installs a recording opener for its lifetime. The
 * Finished delegate records what it is told and dismisses the composer. Without a delegate, the
 * composer dismisses itself after success but stays after failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/messageui/interface/MFMailComposeViewController.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;
using messageui::MFMailComposeResult;
using messageui::MFMailComposeViewController;

namespace {

struct Finished : messageui::MFMailComposeViewControllerDelegate {
    void mailComposeControllerDidFinish(MFMailComposeViewController& controller, MFMailComposeResult r,
        const std::optional<foundation::NSError>& e) override
    {
        ++calls;
        result = r;
        error = e;
        // The first test relies on this dismissal when it expects the root to present nothing
        // afterwards.
        controller.dismiss(Animated::yes);
    }
    int calls = 0;
    MFMailComposeResult result = MFMailComposeResult::cancelled;
    std::optional<foundation::NSError> error;
};

struct Fixture {
    // Members are initialised in declaration order, so this comma expression creates the Qt
    // application before the scene and window below are built.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    testing_support::RecordingURLOpener opener;

    Fixture()
    {
        window->setFrame({0, 0, 390, 844});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The opener is removed in the destructor, so a test that fails early does not leave it
        // recording for the next test.
        opener.install();
    }
    ~Fixture() { opener.uninstall(); }

    std::shared_ptr<MFMailComposeViewController> feedbackMail() const
    {
        auto composer = MFMailComposeViewController::make();
        composer->setToRecipients({"feedback@vantrel.com"});
        composer->setSubject("Bivista Pro v1.2");
        return composer;
    }
};

} // namespace

TEST(MFMailComposeViewControllerTests, PresentingHandsTheMailToTheMailProgramOnceAndReportsSent)
{
    Fixture f;
    auto delegate = std::make_shared<Finished>();
    auto composer = f.feedbackMail();
    composer->setMailComposeDelegate(delegate);
    f.root->present(composer, Animated::yes);
    EXPECT_TRUE(f.opener.opened().empty()) << "nothing leaves before the sheet is there";
    // Present only schedules the work; the single URL is handed over during this step of the loop.
    f.loop.advance(1);
    EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{"mailto:feedback@vantrel.com?subject=Bivista%20Pro%20v1.2"}));
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_EQ(delegate->result, MFMailComposeResult::sent);
    EXPECT_FALSE(delegate->error);
    EXPECT_FALSE(f.root->presentedViewController()) << "the delegate dismissed it";
}

TEST(MFMailComposeViewControllerTests, AMailProgramThatCannotStartGivesFailedWithAnErrorAndALogLine)
{
    Fixture f;
    f.opener.setAnswer(false);
    auto capture = testing_support::LogCapture::install();
    auto delegate = std::make_shared<Finished>();
    auto composer = f.feedbackMail();
    composer->setMailComposeDelegate(delegate);
    f.root->present(composer, Animated::no);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{"mailto:feedback@vantrel.com?subject=Bivista%20Pro%20v1.2"}));
    EXPECT_EQ(delegate->result, MFMailComposeResult::failed);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain(), messageui::MFMailComposeErrorDomain);
    // Along with the domain, failure reports code 1 and exactly one log record in the "Mail"
    // category.
    EXPECT_EQ(delegate->error->code(), 1);
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].category, "Mail");
    capture->uninstall();
}

TEST(MFMailComposeViewControllerTests, WithoutADelegateTheComposerDismissesItselfOnceTheMailIsHandedOver)
{
    Fixture f;
    f.root->present(f.feedbackMail(), Animated::no);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.opener.opened().size(), 1u);
    f.loop.advance(1); // the sheet's way out
    EXPECT_FALSE(f.root->presentedViewController());
}

TEST(MFMailComposeViewControllerTests, CanSendMailFollowsThePlatformSetting)
{
    for (const char* value : {"true", "false"}) {
        ::setenv("BIVISTA_CANSENDMAIL", value, 1);
        // Only the setting varies here: "true" must give true and "false" must give false.
        EXPECT_EQ(MFMailComposeViewController::canSendMail(), std::string(value) == "true") << value;
    }
}

TEST(MFMailComposeViewControllerTests, ScreenshotOfAComposerWhoseMailProgramCannotStart)
{
    Fixture f;
    f.opener.setAnswer(false);
    auto composer = f.feedbackMail();
    f.root->present(composer, Animated::yes);
    f.loop.advance(1);
    f.window->layoutIfNeeded();
    // With no delegate to dismiss it, the failed composer remains presented, and its status label
    // carries the explanation checked below.
    ASSERT_EQ(f.root->presentedViewController(), composer) << "without a delegate, a failed composer stays to say why";
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    testing_support::saveScreenshot(*picture, "mail-composer-failed.png");
    EXPECT_EQ(composer->statusLabel()->text(), "No mail program could be started.");
}
