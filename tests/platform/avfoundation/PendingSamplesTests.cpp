#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/avfoundation/detail/PendingSamples.h"
#include "tests/platform/avfoundation/SyntheticMedia.h"

namespace {

using avfoundation::detail::LossSpreading;
using avfoundation::detail::PendingSamples;
using avfoundation::detail::QueuedSample;

// Runs a schedule against a queue: 'o' offers the next picture (numbered from 0), 't' lets the
// encoder take the oldest; what is still queued at the end is taken too. Checks on every offer
// that `wouldOffer` foretold it, and returns the numbers of the pictures the encoder got.
std::vector<int> encoded(std::size_t capacity, LossSpreading spreading, const std::string& schedule)
{
    PendingSamples queue(capacity, spreading);
    auto frame = testing_support::syntheticFrame(2, 2, 0, coremedia::CMTimeMake(0, 30));
    std::vector<int> out;
    auto take = [&] {
        if (auto sample = queue.take())
            out.push_back(static_cast<int>(sample->presentationTime.value));
    };
    int next = 0;
    for (char step : schedule) {
        if (step == 't') {
            take();
            continue;
        }
        auto sample = frame->copyWithNewTiming({{coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(next++, 30), coremedia::kCMTimeInvalid}});
        const auto foretold = queue.wouldOffer();
        EXPECT_EQ(queue.offer(*QueuedSample::of(**sample)), foretold) << "offer " << next - 1;
        EXPECT_LE(queue.size(), capacity);
    }
    while (queue.size() > 0)
        take();
    return out;
}

struct Losses {
    int lost = 0;
    int longestRun = 0;
};

Losses lossesIn(const std::vector<int>& kept, int offered)
{
    Losses losses;
    int previous = -1;
    for (int number : kept) {
        losses.longestRun = std::max(losses.longestRun, number - previous - 1);
        previous = number;
    }
    losses.longestRun = std::max(losses.longestRun, offered - previous - 1);
    losses.lost = offered - static_cast<int>(kept.size());
    return losses;
}

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

} // namespace

// What reaches the encoder: in order, nothing lost while the queue has room, and past that the
// losses of a stalled or slow encoder spread out for pictures and at the end for sound.
TEST(PendingSamplesTests, LosesNothingWithinItsLengthAndSpreadsTheRest)
{
    struct Case {
        const char* name;
        std::size_t capacity;
        LossSpreading spreading;
        std::string schedule;
        int lost;
        int longestRun;
    } cases[] = {
        {"keeps up", 4, LossSpreading::spread, repeated("ot", 40), 0, 0},
        {"a stall as long as the queue", 12, LossSpreading::spread, repeated("o", 12) + repeated("t", 12), 0, 0},
        {"a stall of twice the queue and one: every second picture", 12, LossSpreading::spread, repeated("o", 25), 13, 1},
        {"four times the queue and three: runs of three at most", 12, LossSpreading::spread, repeated("o", 51), 39, 3},
        {"past that the runs grow", 12, LossSpreading::spread, repeated("o", 52), 40, 4},
        {"an encoder at a third of the pace: runs of two", 12, LossSpreading::spread, repeated("ooot", 100), 189, 2},
        {"an encoder at half the pace", 12, LossSpreading::spread, repeated("ooot" + std::string("ot"), 60), 109, 1},
        {"sound is refused at the end, never taken back", 4, LossSpreading::refuseNewest, repeated("o", 8), 4, 4},
        {"sound up to its length", 4, LossSpreading::refuseNewest, repeated("o", 4) + repeated("to", 20), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int offered = static_cast<int>(std::ranges::count(c.schedule, 'o'));
        const auto kept = encoded(c.capacity, c.spreading, c.schedule);
        EXPECT_TRUE(std::ranges::is_sorted(kept));
        EXPECT_EQ(std::ranges::adjacent_find(kept), kept.end());
        const auto losses = lossesIn(kept, offered);
        EXPECT_EQ(losses.lost, c.lost);
        EXPECT_EQ(losses.longestRun, c.longestRun);
    }
}

// A picture taken back goes to the caller, which lets go of it outside its own locks.
TEST(PendingSamplesTests, HandsBackThePictureItTakesBack)
{
    PendingSamples queue(2, LossSpreading::spread);
    auto frame = testing_support::syntheticFrame(2, 2, 0, coremedia::CMTimeMake(0, 30));
    auto at = [&](int n) {
        return *QueuedSample::of(
            **frame->copyWithNewTiming({{coremedia::CMTimeMake(1, 30), coremedia::CMTimeMake(n, 30), coremedia::kCMTimeInvalid}}));
    };
    QueuedSample takenBack;
    EXPECT_EQ(queue.offer(at(0), &takenBack), PendingSamples::Offer::queued);
    EXPECT_EQ(queue.offer(at(1), &takenBack), PendingSamples::Offer::queued);
    EXPECT_EQ(queue.offer(at(2), &takenBack), PendingSamples::Offer::refused);
    EXPECT_EQ(takenBack.image, nullptr);
    EXPECT_EQ(queue.offer(at(3), &takenBack), PendingSamples::Offer::queuedInPlaceOfEarlier);
    ASSERT_NE(takenBack.image, nullptr);
    EXPECT_EQ(takenBack.presentationTime.value, 0);
    EXPECT_EQ(queue.size(), 2u);
}
