/*
 * Checks that an ObservableObject subclass fires objectWillChange for each set of a property it
 * announced in its constructor, before the new value is stored and also for equal values, and that
 * sending directly also fires while cancelling stops delivery.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/combine/ObservableObject.h"

using namespace combine;

namespace {

class Model : public ObservableObject {
public:
    Model()
    {
        announce(level);
        announce(name);
    }
    Published<float> level{0};
    Published<std::string> name{"a"};
};

} // namespace

TEST(ObservableObjectTests, EachAssignmentOfAnAnnouncedPropertyIsAnnouncedBeforeItTakesEffect)
{
    Model model;
    std::vector<float> seen;
    // The handler reads level at announce time, which shows that the announcement comes before the
    // store.
    auto subscription = model.objectWillChange().sink([&] { seen.push_back(model.level.value()); });
    EXPECT_TRUE(seen.empty()) << "subscribing announces nothing";

    model.level.set(0.5f);
    model.level.set(0.5f);
    model.name.set("b");
    EXPECT_EQ(seen, (std::vector<float>{0, 0.5f, 0.5f})) << "the old value is still there when announced; equal values too";

    model.objectWillChange().send();
    EXPECT_EQ(seen.size(), 4u);
    subscription.cancel();
    model.level.set(1);
    EXPECT_EQ(seen.size(), 4u);
}
