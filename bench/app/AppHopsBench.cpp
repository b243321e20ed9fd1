// bench-app-hops: the program `bivista` as it runs (its window, its delegates, Qt's event loop
// turning the main run loop), plus one thread that posts a block to the main queue, waits until
// it ran, rests 5 ms so the window is idle again, and does that 1,000 times. Prints one JSON line
// with the hop's median, 99th percentile and maximum in milliseconds, then quits the orderly way
// (SIGTERM), so the run also goes through the quit path.
//
//   QT_QPA_PLATFORM=offscreen BIVISTA_HOME=$(mktemp -d) build/bin/bench-app-hops
//
// Exit status: the program's (0 after the orderly quit).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Bivista_Pro/app/AppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/interface/UIApplicationMain.h"

namespace {

constexpr int kHops = 1000;

void measureHops()
{
    using Clock = std::chrono::steady_clock;
    // Let the window come up and settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> milliseconds;
    milliseconds.reserve(kHops);
    std::mutex mutex;
    std::condition_variable arrived;
    for (int i = 0; i < kHops; ++i) {
        bool ran = false;
        Clock::time_point at;
        const auto sent = Clock::now();
        foundation::DispatchQueue::main()->async([&] {
            std::lock_guard lock(mutex);
            at = Clock::now();
            ran = true;
            arrived.notify_one();
        });
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return ran; });
        milliseconds.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    auto at = [&](double fraction) { return milliseconds[static_cast<std::size_t>(fraction * (milliseconds.size() - 1))]; };
    std::printf("{\"hops\": %d, \"medianMs\": %.3f, \"p99Ms\": %.3f, \"maxMs\": %.3f}\n", kHops, at(0.5), at(0.99),
        milliseconds.back());
    std::fflush(stdout);
    ::kill(::getpid(), SIGTERM);
}

class BenchAppDelegate : public bivista::AppDelegate {
public:
    bool applicationDidFinishLaunching(uikit::UIApplication&, const std::optional<uikit::UIApplicationLaunchOptions>&) override
    {
        std::thread(measureHops).detach();
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    bivista::registerApplicationClasses();
    uikit::registerResponderClass<BenchAppDelegate>("BenchAppDelegate");
    return uikit::UIApplicationMain(argc, argv, std::nullopt, "BenchAppDelegate");
}
