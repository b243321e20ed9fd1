#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/services/URLOpener.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

using services::URLOpener;

// No handler to start (no xdg-open on PATH): the answer is no, and the log says why. An opener
// put in place takes the URLs instead, until null gives them back to the desktop.
TEST(URLOpenerTests, AHandlerThatCannotStartIsAnsweredNoAndLogged)
{
    ::setenv("PATH", testing_support::makeTempDir("empty-path").c_str(), 1);
    auto capture = testing_support::LogCapture::install();
    const auto url = *foundation::URL::parse("https://example.org/page");
    auto& opener = URLOpener::shared();

    EXPECT_FALSE(opener.open(url));
    std::vector<std::string> handed;
    opener.setOpener([&](const foundation::URL& u, URLOpener::Ending) {
        handed.push_back(u.absoluteString());
        return true;
    });
    EXPECT_TRUE(opener.open(url));
    opener.setOpener(nullptr);
    EXPECT_FALSE(opener.open(url));

    EXPECT_EQ(handed, std::vector<std::string>{"https://example.org/page"});
    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"Could not start xdg-open to open a URL", "Could not start xdg-open to open a URL"}));
    capture->uninstall();
}
