/*
 * Checks BackendServices, whose app object gives analytics, crash reporting and installation IDs,
 * each built from BackendServicesOptions under one folder. configure builds the shared default app
 * once from the shipped service file, and a second call only logs. create builds a separate app
 * from given options and a folder. The second test uses it to try every combination of enabled
 * services without touching the default.
 */
#include <gtest/gtest.h>

#include "JSONLines.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/BackendServices.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace services;

// The program's own service file, as shipped in its bundle, configures every service quietly;
// a second configuration changes nothing.
TEST(BackendServicesTests, ConfiguresOnceFromTheShippedServiceFile)
{
    // The default app must not exist yet, so this test relies on nothing earlier in the process
    // having configured it.
    ASSERT_EQ(BackendServices::defaultApp(), nullptr);
    auto capture = testing_support::LogCapture::install();
    BackendServices::configure();
    auto app = BackendServices::defaultApp();
    ASSERT_NE(app, nullptr);
    // The shipped file must parse cleanly, since any fallback would log; on failure the first
    // message is printed.
    EXPECT_TRUE(capture->records().empty()) << capture->messages().front();
    EXPECT_TRUE(app->analytics().isCollectionEnabled());
    EXPECT_TRUE(app->crashReporter().isCollectionEnabled());

    BackendServices::configure();
    capture->uninstall();
    EXPECT_EQ(BackendServices::defaultApp(), app);
    EXPECT_TRUE(capture->contains("The backend services are already configured; the second configuration is ignored."));

    app->analytics().logEvent("launchCheck", std::nullopt);
    app->analytics().queue()->sync([] {});
    // The events file is named in the options and lives in defaultFolder.
    auto lines = testing_support::readJSONLines(BackendServices::defaultFolder() / app->options().analyticsEventsFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["name"], "launchCheck");
    // defaultFolder lies under the test home, so configuring the services writes nowhere outside
    // it.
    EXPECT_TRUE(BackendServices::defaultFolder().string().starts_with(testing_support::testHome().string()));
}

TEST(BackendServicesTests, EachServiceFollowsItsOptions)
{
    struct Case {
        bool analytics;
        bool crashes;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "analytics " << c.analytics << ", crashes " << c.crashes);
        auto folder = testing_support::makeTempDir("services");
        BackendServicesOptions options;
        options.isAnalyticsCollectionEnabled = c.analytics;
        options.isCrashCollectionEnabled = c.crashes;
        options.analyticsEventsFile = "events.jsonl";
        options.crashReportsFile = "crashes.jsonl";
        options.installationIDFile = "id";
        auto app = BackendServices::create(options, folder);
        app->analytics().logEvent("e", std::nullopt);
        app->crashReporter().recordError(foundation::NSError("D", 1));
        std::optional<std::string> identifier;
        app->installations().installationID([&](auto id, auto) { identifier = id; });
        // A disabled service has a null queue, so only existing queues are waited on.
        for (const auto& queue : {app->analytics().queue(), app->crashReporter().queue(), app->installations().queue()}) {
            if (queue)
                queue->sync([] {});
        }
        // Only an enabled service creates its file.
        EXPECT_EQ(std::filesystem::exists(folder / "events.jsonl"), c.analytics);
        EXPECT_EQ(std::filesystem::exists(folder / "crashes.jsonl"), c.crashes);
        // Installation IDs have no switch: an identifier is made and stored in every case.
        ASSERT_TRUE(identifier);
        EXPECT_EQ(testing_support::readFile(folder / "id"), *identifier + "\n");
    }
}
