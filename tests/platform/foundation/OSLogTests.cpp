#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include "platform/foundation/OSLog.h"

using foundation::LogCapture;
using foundation::OSLog;
using foundation::OSLogType;

TEST(OSLogTests, StandardErrorGetsOneLinePerRecord)
{
    testing::internal::CaptureStderr();
    foundation::writeLog(OSLog("com.example", "Engine"), OSLogType::info, "started 2 cameras");
    foundation::writeLog(OSLog("", "UI"), OSLogType::error, "failed");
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
    EXPECT_NE(testing::internal::GetCapturedStderr().find("three"), std::string::npos);

    EXPECT_EQ(capture->messages(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(capture->records()[1].type, OSLogType::default_);
    EXPECT_EQ(capture->consoleLines(), std::vector<std::string>{"console"});
    EXPECT_TRUE(capture->contains("one"));
    EXPECT_FALSE(capture->contains("three"));
}
