#include <gtest/gtest.h>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/safariservices/interface/SFSafariViewController.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;
using safariservices::SFSafariViewController;

namespace {

struct Loads : safariservices::SFSafariViewControllerDelegate {
    void safariViewControllerDidCompleteInitialLoad(SFSafariViewController&, bool loaded) override { results.push_back(loaded); }
    std::vector<bool> results;
};

struct Fixture {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    services::RecordingURLOpener opener;
    std::shared_ptr<Loads> delegate = std::make_shared<Loads>();

    Fixture()
    {
        window->setFrame({0, 0, 390, 844});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        opener.install();
    }
    ~Fixture() { opener.uninstall(); }

    std::shared_ptr<SFSafariViewController> show(const std::string& url)
    {
        auto page = SFSafariViewController::make(*foundation::URL::parse(url));
        page->setDelegate(delegate);
        root->present(page, Animated::yes);
        loop.advance(1);
        return page;
    }
};

} // namespace

TEST(SFSafariViewControllerTests, AnHttpsPageGoesToTheBrowserAndTheSheetCloses)
{
    Fixture f;
    f.show("https://vantrel.com/terms?lang=en");
    EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{"https://vantrel.com/terms?lang=en"}));
    EXPECT_EQ(f.delegate->results, (std::vector<bool>{true}));
    EXPECT_FALSE(f.root->presentedViewController());
}

TEST(SFSafariViewControllerTests, OtherSchemesAreRefusedWithAClearErrorAndOneLogLine)
{
    for (const char* url : {"http://vantrel.com/terms", "file:///etc/passwd", "javascript:alert(1)", "ftp://vantrel.com/x"}) {
        SCOPED_TRACE(url);
        Fixture f;
        auto capture = foundation::LogCapture::install();
        auto page = f.show(url);
        EXPECT_TRUE(f.opener.opened().empty());
        EXPECT_EQ(f.delegate->results, (std::vector<bool>{false}));
        EXPECT_EQ(f.root->presentedViewController(), page) << "the sheet stays to show why";
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].category, "Web");
        EXPECT_NE(capture->records()[0].message.find(url), std::string::npos);
        EXPECT_NE(page->statusLabel()->text().find("https"), std::string::npos);
        EXPECT_FALSE(SFSafariViewController::validate(page->url()));
        capture->uninstall();
    }
}

TEST(SFSafariViewControllerTests, ABrowserThatCannotStartIsReported)
{
    Fixture f;
    f.opener.setAnswer(false);
    auto capture = foundation::LogCapture::install();
    f.show("https://vantrel.com/privacy");
    EXPECT_EQ(f.delegate->results, (std::vector<bool>{false}));
    EXPECT_EQ(capture->records().size(), 1u);
    capture->uninstall();
}
