/*
 * Tests KyLocationManager against a scripted source that records authorization requests and
 * delivers authorization changes and location batches on demand. Each Fixture pairs a source
 * starting in a given status with a manager created on it, and collects the permission answers.
 * The tests cover when the completion fires, when updates start and stop, how the latest location
 * is kept, and how a new request replaces the earlier completion and handler.
 */
#include <gtest/gtest.h>

#include "Kykit2/services/KyLocationManager.h"
#include "support/scripted/ScriptedLocationSource.h"

using namespace corelocation;
using kykit::KyLocationManager;
using kykit::LocationUsageRequest;
using testing_support::ScriptedLocationSource;

namespace {

struct Fixture {
    std::shared_ptr<ScriptedLocationSource> source;
    std::shared_ptr<KyLocationManager> manager;
    std::vector<bool> answers;

    explicit Fixture(CLAuthorizationStatus status)
        : source(std::make_shared<ScriptedLocationSource>(status)), manager(KyLocationManager::create(source)) {}

    KyLocationManager::PermissionCompletion completion()
    {
        // Each call appends the granted flag, so answers shows how often the completion ran and
        // with what.
        return [this](bool granted) { answers.push_back(granted); };
    }
};

// A location with only its coordinate set, for comparing whole CLLocation values.
CLLocation at(double latitude, double longitude)
{
    CLLocation l;
    l.coordinate = {latitude, longitude};
    return l;
}

} // namespace

TEST(KyLocationManagerTests, UndeterminedAsksForTheRequestedKindAndWaits)
{
    for (auto usage : {LocationUsageRequest::always, LocationUsageRequest::inAppOnly}) {
        Fixture f(CLAuthorizationStatus::notDetermined);
        // While undetermined, the manager asks the source for the kind matching the usage (always
        // or when in use) and gives no answer yet.
        f.manager->requestPermission(usage, f.completion(), nullptr);
        EXPECT_EQ(f.source->requests(), std::vector{usage == LocationUsageRequest::always ? CLAuthorizationRequest::always
                                                                                         : CLAuthorizationRequest::whenInUse});
        EXPECT_TRUE(f.answers.empty());
        // A notDetermined callback leaves the request pending. The first determined status answers
        // it, starts updates and clears the stored completion.
        f.source->sendAuthorization(CLAuthorizationStatus::notDetermined); // still waiting
        EXPECT_TRUE(f.answers.empty());
        f.source->sendAuthorization(CLAuthorizationStatus::authorizedAlways);
        EXPECT_EQ(f.answers, std::vector{true});
        EXPECT_TRUE(f.source->isUpdating(f.manager.get()));
        EXPECT_FALSE(f.manager->permissionCompletion());
    }
}

TEST(KyLocationManagerTests, DeterminedStatusAnswersAtOnceAndOnlyOnce)
{
    struct Case {
        CLAuthorizationStatus status;
        bool granted;
    } cases[] = {
        {CLAuthorizationStatus::denied, false},
        {CLAuthorizationStatus::restricted, false},
        {CLAuthorizationStatus::authorizedWhenInUse, true},
        {CLAuthorizationStatus::authorizedAlways, true},
        {static_cast<CLAuthorizationStatus>(9), true}, // a status a later system may add
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        Fixture f(c.status);
        f.manager->requestPermission(LocationUsageRequest::inAppOnly, f.completion(), nullptr);
        EXPECT_EQ(f.answers, std::vector{c.granted});
        EXPECT_TRUE(f.source->requests().empty());
        EXPECT_FALSE(f.source->isUpdating(f.manager.get())) << "updates start with the authorisation callback";
        // A later callback with the same status does not call the completion again. It only starts
        // updates when permission was granted.
        f.source->sendAuthorization(c.status);
        EXPECT_EQ(f.answers.size(), 1u);
        EXPECT_EQ(f.source->isUpdating(f.manager.get()), c.granted);
    }
}

TEST(KyLocationManagerTests, SecondRequestWhileWaitingReplacesTheFirst)
{
    Fixture f(CLAuthorizationStatus::notDetermined);
    bool firstCalled = false;
    f.manager->requestPermission(LocationUsageRequest::inAppOnly, [&](bool) { firstCalled = true; }, nullptr);
    // The second completion overwrites the first, so only it hears the denial.
    f.manager->requestPermission(LocationUsageRequest::inAppOnly, f.completion(), nullptr);
    f.source->sendAuthorization(CLAuthorizationStatus::denied);
    EXPECT_FALSE(firstCalled);
    EXPECT_EQ(f.answers, std::vector{false});
}

TEST(KyLocationManagerTests, UpdatesKeepTheLastPositionAndStopOnDenial)
{
    Fixture f(CLAuthorizationStatus::authorizedWhenInUse);
    std::vector<std::size_t> batchSizes;
    f.manager->requestPermission(LocationUsageRequest::inAppOnly, nullptr,
        [&](const std::vector<CLLocation>& batch) { batchSizes.push_back(batch.size()); });
    f.source->sendAuthorization(CLAuthorizationStatus::authorizedWhenInUse);
    f.source->sendLocations({at(1, 1), at(2, 2)});
    EXPECT_EQ(f.manager->latestLocation(), at(2, 2));

    // Denial stops updates, and batches sent afterwards are ignored, both by the manager and by
    // the handler.
    f.source->sendAuthorization(CLAuthorizationStatus::denied);
    EXPECT_FALSE(f.source->isUpdating(f.manager.get()));
    f.source->sendLocations({at(3, 3)});
    EXPECT_EQ(f.manager->latestLocation(), at(2, 2)) << "withdrawn permission keeps the last position";

    f.source->sendAuthorization(CLAuthorizationStatus::authorizedAlways);
    // Granting permission again restarts updates. An empty batch clears the latest location and
    // still reaches the handler, which gives batch sizes 2 and 0.
    f.source->sendLocations({});
    EXPECT_EQ(f.manager->latestLocation(), std::nullopt) << "an empty batch empties it";
    EXPECT_EQ(batchSizes, (std::vector<std::size_t>{2, 0}));
}

TEST(KyLocationManagerTests, AbsentHandlerClearsTheOldOne)
{
    Fixture f(CLAuthorizationStatus::authorizedAlways);
    int calls = 0;
    f.manager->requestPermission(LocationUsageRequest::inAppOnly, nullptr, [&](const auto&) { ++calls; });
    // Passing nullptr as the handler removes the earlier one, while latestLocation is still
    // updated.
    f.manager->requestPermission(LocationUsageRequest::inAppOnly, nullptr, nullptr);
    f.source->sendAuthorization(CLAuthorizationStatus::authorizedAlways);
    f.source->sendLocations({at(5, 5)});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(f.manager->latestLocation(), at(5, 5));
}
