#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

using foundation::NoDestructor;
using foundation::ReplaceableSlot;

namespace {

struct Service {
    int id = 0;
};

} // namespace

TEST(ReplaceableSlotTests, MakesTheDefaultOnceAndAgainOnlyAfterItWasTakenOut)
{
    ReplaceableSlot<Service> slot;
    int made = 0;
    auto make = [&] { return std::make_shared<Service>(Service{++made}); };

    EXPECT_EQ(slot.get(), nullptr);
    auto first = slot.current(make);
    EXPECT_EQ(slot.current(make), first);
    EXPECT_EQ(made, 1);

    auto replacement = std::make_shared<Service>(Service{100});
    EXPECT_EQ(slot.replace(replacement), first) << "the one taken out goes back to the caller";
    EXPECT_EQ(slot.current(make), replacement);
    EXPECT_EQ(made, 1) << "an object put in is never replaced by a default";

    EXPECT_EQ(slot.replace(nullptr), replacement);
    EXPECT_EQ(slot.current(make)->id, 2);
}

namespace {

// An object whose destructor asks the slot that held it, as a source does whose last user goes.
struct Reentrant {
    ~Reentrant() { (void)slot->get(); }
    ReplaceableSlot<Reentrant>* slot = nullptr;
};

} // namespace

// The object taken out is let go after the slot's lock: its destructor may reach the slot again,
// which would wait for itself if it ran under the lock.
TEST(ReplaceableSlotTests, TheObjectTakenOutIsLetGoWithNoLockHeld)
{
    static NoDestructor<ReplaceableSlot<Reentrant>> slot;
    {
        auto object = std::make_shared<Reentrant>();
        object->slot = &*slot;
        slot->replace(std::move(object));
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // On a thread of its own, so that a lock waiting for itself fails the test instead of hanging it.
    std::thread([&done] {
        slot->replace(nullptr);
        done.set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(slot->get(), nullptr);
}
