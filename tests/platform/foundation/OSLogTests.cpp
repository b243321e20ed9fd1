#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/foundation/Console.h"
#include "platform/foundation/OSLog.h"
#include "support/ExitHold.h"
#include "support/LogCapture.h"

using testing_support::LogCapture;
using foundation::OSLog;
using foundation::OSLogType;

TEST(OSLogTests, StandardErrorGetsOneLinePerRecord)
{
    testing::internal::CaptureStderr();
    foundation::writeLog(OSLog("com.example", "Engine"), OSLogType::info, "started 2 cameras");
    foundation::writeLog(OSLog("", "UI"), OSLogType::error, "failed");
    foundation::flushConsoles(); // written by the console's thread
    auto text = testing::internal::GetCapturedStderr();
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} info \[com\.example:Engine\] started 2 cameras
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} error \[:UI\] failed
)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(OSLogTests, CaptureKeepsRecordsUntilUninstalled)
{
    auto capture = LogCapture::install();
    foundation::writeLog(OSLog("s", "c"), OSLogType::debug, "one");
    foundation::printLine("console");
    std::thread([] { foundation::writeLog(OSLog("s", "c"), OSLogType::default_, "two"); }).join();
    capture->uninstall();

    testing::internal::CaptureStderr();
    foundation::writeLog(OSLog("s", "c"), OSLogType::error, "three");
    foundation::flushConsoles();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("three"), std::string::npos);

    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(capture->records()[1].type, OSLogType::default_);
    EXPECT_EQ(capture->consoleLines(), std::vector<std::string>{"console"});
    EXPECT_TRUE(capture->contains("one"));
    EXPECT_FALSE(capture->contains("three"));
}

namespace {

// Tallies the texts of the records given to any of its sinks; the sinks may come and go.
struct Tally {
    std::mutex mutex;
    std::map<std::string, int> counts;
};

class TallySink : public foundation::LogSink {
public:
    explicit TallySink(std::shared_ptr<Tally> tally) : m_tally(std::move(tally)) {}
    void write(const foundation::LogRecord& record) override
    {
        std::lock_guard lock(m_tally->mutex);
        ++m_tally->counts[record.message];
    }

private:
    std::shared_ptr<Tally> m_tally;
};

} // namespace

// Sinks are swapped while another thread logs, and each replaced sink is let go at once, perhaps
// while that thread is still writing to it: every record lands in exactly one sink, and no sink is
// destroyed under a writer (AddressSanitizer would see the freed sink written to).
TEST(OSLogTests, RecordsWrittenWhileSinksChangeLandOnceEach)
{
    constexpr int kRecords = 3000;
    auto tally = std::make_shared<Tally>();
    auto before = foundation::installLogSink(std::make_shared<TallySink>(tally));
    std::atomic<bool> started{false};
    std::thread logger([&] {
        for (int i = 0; i < kRecords; ++i) {
            foundation::writeLog(OSLog("s", "c"), OSLogType::info, std::to_string(i));
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    for (int swap = 0; swap < 200; ++swap)
        foundation::installLogSink(std::make_shared<TallySink>(tally)); // the replaced one goes away here
    logger.join();
    foundation::installLogSink(before);

    ASSERT_EQ(tally->counts.size(), std::size_t(kRecords));
    for (auto& [message, count] : tally->counts)
        ASSERT_EQ(count, 1) << "record " << message;
}

namespace {

std::atomic<long> g_logsDuringExit{0};


} // namespace

// A detached thread (a queue's, a movie writer's) may log while the program exits and its statics
// are destroyed: the sink slot and the standard-error sink must still be there.
TEST(OSLogTests, ADetachedThreadMayLogWhileTheProcessExits)
{
    for (bool withSink : {true, false}) {
        SCOPED_TRACE(withSink ? "an installed sink" : "standard error");
        EXPECT_EXIT(
            {
                testing_support::holdExitUntil(g_logsDuringExit, 1000, testing_support::ExitHold::forMoreSteps);
                if (withSink)
                    foundation::installLogSink(std::make_shared<testing_support::SilentSink>());
                std::thread([] {
                    for (;;) {
                        foundation::writeLog(OSLog("com.vantrel.Bivista-Pro.tests", "Exit"), OSLogType::info, "still logging");
                        g_logsDuringExit.fetch_add(1);
                    }
                }).detach();
                while (g_logsDuringExit.load() < 10)
                    std::this_thread::yield();
                std::exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}
