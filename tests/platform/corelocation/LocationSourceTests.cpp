/*
 * Tests the location layer in three parts: parsing authorization-status names, a system source
 * configured by environment variables, and a scripted source the test drives by hand. The system
 * source hands its reports to HeldDeliveries, which queues them until the test calls runAll. This
 * lets a test observe state before and after delivery. Each test attaches a CLLocationManager with
 * watching and reads what its RecordingDelegate collected. The fixture clears the three variables
 * after every test, so a setting cannot carry over to the next one.
 */
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

#include "platform/corelocation/CLLocationManager.h"
#include "platform/corelocation/SystemLocationSource.h"
#include "platform/foundation/OSLog.h"
#include "support/LogCapture.h"
#include "support/scripted/ScriptedLocationSource.h"

using namespace corelocation;
using testing_support::ScriptedLocationSource;

namespace {

// Holds the system source's reports until the test runs them, as the main queue would.
struct HeldDeliveries {
    std::deque<std::function<void()>> blocks;
    SystemLocationSource::Deliver deliver()
    {
        // The callback captures this, so a HeldDeliveries must outlive every source given its
        // deliver(); each test declares it before the source.
        return [this](std::function<void()> block) { blocks.push_back(std::move(block)); };
    }
    void runAll()
    {
        // Loops until the queue is empty rather than over a snapshot, so a block that queues
        // another delivery while running is also run in the same call.
        while (!blocks.empty()) {
            auto block = std::move(blocks.front());
            blocks.pop_front();
            block();
        }
    }
};

struct RecordingDelegate : CLLocationManagerDelegate {
    std::vector<CLAuthorizationStatus> statuses;
    std::vector<std::vector<CLLocation>> batches;
    void locationManagerDidChangeAuthorization(CLLocationManager&, CLAuthorizationStatus status) override
    {
        statuses.push_back(status);
    }
    void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override
    {
        batches.push_back(locations);
    }
};

// A manager on the source, with a delegate that records what it is told.
std::pair<std::shared_ptr<CLLocationManager>, std::shared_ptr<RecordingDelegate>> watching(std::shared_ptr<LocationSource> source)
{
    // Returns the delegate too, so the test keeps its own reference and can read what was
    // recorded.
    auto manager = std::make_shared<CLLocationManager>(std::move(source));
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    return {manager, delegate};
}

class SystemLocationSourceTests : public testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : {"BIVISTA_LOCATIONAUTHORIZATION", "BIVISTA_LOCATIONPERMISSIONANSWER", "BIVISTA_FIXEDLOCATION"})
            unsetenv(name);
    }
};

} // namespace

TEST(CLLocationTests, StatusNamesAreReadExactlyAndOthersRejected)
{
    const std::pair<const char*, CLAuthorizationStatus> named[] = {
        {"notDetermined", CLAuthorizationStatus::notDetermined},
        {"restricted", CLAuthorizationStatus::restricted},
        {"denied", CLAuthorizationStatus::denied},
        {"authorizedAlways", CLAuthorizationStatus::authorizedAlways},
        {"authorizedWhenInUse", CLAuthorizationStatus::authorizedWhenInUse},
    };
    for (const auto& [name, status] : named)
        EXPECT_EQ(authorizationStatusNamed(name), status) << name;
    // Names match case-sensitively, and an empty name is rejected.
    EXPECT_EQ(authorizationStatusNamed("Denied"), std::nullopt);
    EXPECT_EQ(authorizationStatusNamed(""), std::nullopt);
}

TEST_F(SystemLocationSourceTests, GrantedAndWithoutPositionByDefault)
{
    HeldDeliveries held;
    // With no variables set, the status defaults to authorizedWhenInUse.
    auto source = std::make_shared<SystemLocationSource>(held.deliver());
    EXPECT_EQ(source->authorizationStatus(), CLAuthorizationStatus::authorizedWhenInUse);

    auto [manager, delegate] = watching(source);
    EXPECT_TRUE(delegate->statuses.empty()) << "the status arrives later, as on the phone";
    held.runAll();
    EXPECT_EQ(delegate->statuses, std::vector{CLAuthorizationStatus::authorizedWhenInUse});

    manager->startUpdatingLocation();
    held.runAll();
    // Without a fixed location, starting updates reports nothing.
    EXPECT_TRUE(delegate->batches.empty());
}

TEST_F(SystemLocationSourceTests, StatusFromTheSettingAndBadNameLoggedAsDefault)
{
    HeldDeliveries held;
    setenv("BIVISTA_LOCATIONAUTHORIZATION", "denied", 1);
    EXPECT_EQ(SystemLocationSource(held.deliver()).authorizationStatus(), CLAuthorizationStatus::denied);

    // The capture is installed only after the valid setting, so only the bad name's log line is
    // counted.
    auto capture = testing_support::LogCapture::install();
    setenv("BIVISTA_LOCATIONAUTHORIZATION", "sometimes", 1);
    SystemLocationSource source(held.deliver());
    EXPECT_EQ(source.authorizationStatus(), CLAuthorizationStatus::authorizedWhenInUse);
    EXPECT_EQ(source.authorizationStatus(), CLAuthorizationStatus::authorizedWhenInUse);
    ASSERT_EQ(capture->records().size(), 1u) << "said once, not at every read";
    EXPECT_EQ(capture->records()[0].type, foundation::OSLogType::error);
    EXPECT_NE(capture->records()[0].message.find("sometimes"), std::string::npos);
    capture->uninstall();
}

TEST_F(SystemLocationSourceTests, RequestWhileUndeterminedIsAnsweredFromTheSetting)
{
    struct Case {
        const char* answer;
        CLAuthorizationRequest kind;
        CLAuthorizationStatus expected;
    } cases[] = {
        {nullptr, CLAuthorizationRequest::whenInUse, CLAuthorizationStatus::authorizedWhenInUse},
        {"true", CLAuthorizationRequest::always, CLAuthorizationStatus::authorizedAlways},
        {"false", CLAuthorizationRequest::whenInUse, CLAuthorizationStatus::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "default");
        // Each case resets both variables and builds a new source, so no case inherits an answer
        // from the one before.
        setenv("BIVISTA_LOCATIONAUTHORIZATION", "notDetermined", 1);
        if (c.answer)
            setenv("BIVISTA_LOCATIONPERMISSIONANSWER", c.answer, 1);
        else
            unsetenv("BIVISTA_LOCATIONPERMISSIONANSWER");
        HeldDeliveries held;
        auto source = std::make_shared<SystemLocationSource>(held.deliver());
        auto [manager, delegate] = watching(source);
        // Delivers the initial notDetermined status so it is recorded first.
        held.runAll();
        if (c.kind == CLAuthorizationRequest::always)
            manager->requestAlwaysAuthorization();
        else
            manager->requestWhenInUseAuthorization();
        manager->requestWhenInUseAuthorization(); // a second request while the first is open asks nothing
        // The answer is held in the queue, so the status stays undetermined until runAll.
        EXPECT_EQ(source->authorizationStatus(), CLAuthorizationStatus::notDetermined);
        held.runAll();
        // Only one change follows the two requests, showing the second request asked nothing.
        EXPECT_EQ(delegate->statuses, (std::vector{CLAuthorizationStatus::notDetermined, c.expected}));
        EXPECT_EQ(source->authorizationStatus(), c.expected);
    }
}

TEST_F(SystemLocationSourceTests, FixedLocationIsReportedToUpdatingManagersOnly)
{
    // A raw string holding JSON with latitude, longitude and altitude.
    setenv("BIVISTA_FIXEDLOCATION", R"({"latitude": 48.2082, "longitude": 16.3738, "altitude": 171})", 1);
    HeldDeliveries held;
    auto source = std::make_shared<SystemLocationSource>(held.deliver());
    auto [manager, delegate] = watching(source);
    manager->startUpdatingLocation();
    held.runAll();
    ASSERT_EQ(delegate->batches.size(), 1u);
    ASSERT_EQ(delegate->batches[0].size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->batches[0][0].coordinate.latitude, 48.2082);
    EXPECT_DOUBLE_EQ(delegate->batches[0][0].coordinate.longitude, 16.3738);
    EXPECT_DOUBLE_EQ(delegate->batches[0][0].altitude, 171);
    // The manager's location is the report it last received.
    EXPECT_EQ(manager->location(), delegate->batches[0][0]);

    // Stopped before the report is delivered: nothing arrives.
    manager->stopUpdatingLocation();
    // Starting again and stopping before runAll: whatever this start queued must not reach the
    // delegate.
    manager->startUpdatingLocation();
    manager->stopUpdatingLocation();
    held.runAll();
    EXPECT_EQ(delegate->batches.size(), 1u);
}

TEST_F(SystemLocationSourceTests, MalformedFixedLocationGivesNoneAndOneLogLine)
{
    // Cases: a latitude past 90, a latitude of the wrong type, an array instead of an object, and
    // text that is not JSON.
    for (const char* text : {R"({"latitude": 91, "longitude": 0})", R"({"latitude": "north"})", "[1, 2]", "somewhere"}) {
        SCOPED_TRACE(text);
        setenv("BIVISTA_FIXEDLOCATION", text, 1);
        auto capture = testing_support::LogCapture::install();
        HeldDeliveries held;
        auto source = std::make_shared<SystemLocationSource>(held.deliver());
        auto [manager, delegate] = watching(source);
        manager->startUpdatingLocation();
        held.runAll();
        EXPECT_TRUE(delegate->batches.empty());
        // Each malformed setting logs exactly one record.
        EXPECT_EQ(capture->records().size(), 1u);
        capture->uninstall();
    }
}

TEST(ScriptedLocationSourceTests, ReportsGoToAttachedAndUpdatingClients)
{
    auto source = std::make_shared<ScriptedLocationSource>();
    auto [manager, delegate] = watching(source);
    manager->requestAlwaysAuthorization();
    // The scripted source records each request instead of answering it.
    EXPECT_EQ(source->requests(), std::vector{CLAuthorizationRequest::always});

    // Reports arrive during the send itself, with no queue, so this check can run straight away.
    source->sendLocations({CLLocation{}});
    EXPECT_TRUE(delegate->batches.empty()) << "not updating yet";
    source->sendAuthorization(CLAuthorizationStatus::authorizedAlways);
    EXPECT_EQ(manager->authorizationStatus(), CLAuthorizationStatus::authorizedAlways);
    manager->startUpdatingLocation();
    CLLocation a, b;
    a.coordinate = {1, 2};
    b.coordinate = {3, 4};
    source->sendLocations({a, b});
    // The last location of a batch becomes the manager's location.
    EXPECT_EQ(manager->location(), b);
    // Only the status the script sent appears; this source reports nothing when a manager
    // attaches.
    EXPECT_EQ(delegate->statuses, std::vector{CLAuthorizationStatus::authorizedAlways});

    manager.reset(); // a manager that is gone is no longer reported to
    source->sendAuthorization(CLAuthorizationStatus::denied);
    EXPECT_EQ(delegate->statuses.size(), 1u);
}
