/*
 * Drives CameraPermissionManager::shared().checkVideoAuthorization through environment variables
 * that set the reported authorization status and the answer to a permission request. When the
 * status is undecided, the given queue is held until the completion has run and is then resumed.
 * Decided statuses answer synchronously and leave the queue running, and they also accept a null
 * queue. Each test clears the variables again at its end, because the environment is shared by the
 * whole process.
 */
#include "VeRorere/CameraPermissionManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

using namespace verorere;

namespace {

// Collects event labels under a mutex, because the completion and the queued block may run on
// threads other than the test's. get returns a copy, taken under the lock.
struct Events {
    std::mutex mutex;
    std::vector<std::string> list;
    void add(std::string e)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(e));
    }
    std::vector<std::string> get()
    {
        std::lock_guard lock(mutex);
        return list;
    }
};

} // namespace

TEST(CameraPermissionManagerTests, UndecidedStatusHoldsTheQueueUntilAfterTheAnswer)
{
    setenv("BIVISTA_CAMERAAUTHORIZATION", "notDetermined", 1);
    setenv("BIVISTA_CAMERAPERMISSIONANSWER", "true", 1);
    auto queue = foundation::DispatchQueue::create("held");
    Events events;
    std::promise<bool> answered;
    CameraPermissionManager::shared().checkVideoAuthorization(queue, [&](bool granted) {
        events.add("completion");
        answered.set_value(granted);
    });
    // Queued after the check. If the queue were not held, this block could run before the
    // completion and the expected order below would fail.
    queue->async([&] { events.add("held block"); });
    // get blocks until the completion sets the promise. A second call to the completion would
    // throw, because a promise takes only one value.
    EXPECT_TRUE(answered.get_future().get());
    // Resumed once answered: the held block ran after the completion, and the queue runs on.
    queue->sync([] {});
    EXPECT_EQ(events.get(), (std::vector<std::string>{"completion", "held block"}));
    unsetenv("BIVISTA_CAMERAAUTHORIZATION");
    unsetenv("BIVISTA_CAMERAPERMISSIONANSWER");
}

TEST(CameraPermissionManagerTests, RefusalAtTheRequestAnswersFalseAndStillResumes)
{
    setenv("BIVISTA_CAMERAAUTHORIZATION", "notDetermined", 1);
    setenv("BIVISTA_CAMERAPERMISSIONANSWER", "false", 1);
    auto queue = foundation::DispatchQueue::create("held");
    std::promise<bool> answered;
    CameraPermissionManager::shared().checkVideoAuthorization(queue, [&](bool granted) { answered.set_value(granted); });
    EXPECT_FALSE(answered.get_future().get());
    queue->sync([] {});
    unsetenv("BIVISTA_CAMERAAUTHORIZATION");
    unsetenv("BIVISTA_CAMERAPERMISSIONANSWER");
}

TEST(CameraPermissionManagerTests, DecidedStatusesAnswerAtOnceOnTheCallersThread)
{
    struct Case {
        const char* status;
        bool answer;
    } cases[] = {{"denied", false}, {"restricted", true}, {"authorized", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        setenv("BIVISTA_CAMERAAUTHORIZATION", c.status, 1);
        auto queue = foundation::DispatchQueue::create("not held");
        std::optional<bool> answer;
        CameraPermissionManager::shared().checkVideoAuthorization(queue, [&](bool granted) { answer = granted; });
        // The optional is filled only if the completion ran before checkVideoAuthorization
        // returned.
        ASSERT_TRUE(answer) << "answered before returning";
        EXPECT_EQ(*answer, c.answer);
        queue->sync([] {}); // not suspended
        std::optional<bool> withoutQueue;
        CameraPermissionManager::shared().checkVideoAuthorization(nullptr, [&](bool granted) { withoutQueue = granted; });
        EXPECT_EQ(withoutQueue, c.answer);
    }
    unsetenv("BIVISTA_CAMERAAUTHORIZATION");
}
