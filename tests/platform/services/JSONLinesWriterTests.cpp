/*
 * Checks the writer that appends one JSON object per line to a file on a serial queue. The folder
 * and file it makes are private, and a line the disk takes only in part is cut back off with one
 * logged error. A symbolic link at the file's path is not written through, invalid UTF-8 is
 * replaced rather than refused, and a file that would pass its size limit is moved aside. After
 * appending, each test runs an empty block synchronously on the writer's queue, so every earlier
 * append has finished before the file is read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "JSONLines.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/detail/JSONLinesWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using services::detail::JSONLinesWriter;
using nlohmann::ordered_json;

namespace {

// True when any captured record in the given category is an error whose message contains the
// fragment; records of other types or categories are passed over.
bool loggedError(const testing_support::LogCapture& capture, const std::string& category, const std::string& fragment)
{
    for (const auto& record : capture.records()) {
        if (record.category == category && record.type == foundation::OSLogType::error && record.message.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(JSONLinesWriterTests, MakesAPrivateFolderAndFile)
{
    auto file = testing_support::makeTempDir("lines") / "new" / "events.jsonl";
    JSONLinesWriter writer(file, "Analytics");
    writer.append({{"n", 1}});
    // The empty synchronous block acts as a barrier: it returns only after the queued append has
    // run, so the file exists before stat looks at it.
    writer.queue()->sync([] {});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the permission bits are compared: 0600 is owner read and write for the file, and the
    // folder the writer had to create is 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(testing_support::readFile(file), "{\"n\":1}\n");
}

// A full disk takes part of a line: the part is taken back, one error is logged, and the next line
// goes in whole once there is room again.
TEST(JSONLinesWriterTests, ALineTheDiskRefusesLeavesNoPieceBehind)
{
    auto file = testing_support::makeTempDir("lines") / "events.jsonl";
    JSONLinesWriter writer(file, "Analytics");
    writer.append({{"n", 1}});
    writer.queue()->sync([] {});
    // The size with one whole line in it, which is what the refused line must be cut back to.
    const auto firstSize = std::filesystem::file_size(file);

    auto capture = testing_support::LogCapture::install();
    {
        // The limit leaves room for 100 more bytes while the next line carries 1000 bytes of
        // padding, so that write can only go in part; the limit is lifted when the scope ends,
        // before the third append.
        testing_support::FileSizeLimit limit(firstSize + 100);
        ASSERT_TRUE(limit.active());
        writer.append({{"n", 2}, {"padding", std::string(1000, 'y')}});
        writer.queue()->sync([] {});
    }
    capture->uninstall();
    EXPECT_EQ(std::filesystem::file_size(file), firstSize);
    EXPECT_TRUE(loggedError(*capture, "Analytics", "Could not write to " + file.string()));
    // Exactly one record in all: the partial write and its undoing log one error and nothing else.
    EXPECT_EQ(capture->records().size(), 1u);

    // With the limit gone, the same writer goes on and the next line lands directly after the
    // first.
    writer.append({{"n", 3}});
    writer.queue()->sync([] {});
    auto lines = testing_support::readJSONLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["n"], 1);
    EXPECT_EQ(lines[1]["n"], 3);
}

TEST(JSONLinesWriterTests, ALinkInTheFilesPlaceIsNotFollowed)
{
    auto dir = testing_support::makeTempDir("lines");
    testing_support::writeFile(dir / "elsewhere", "untouched\n");
    // The file's path is a symbolic link to another file, so an open that followed it would append
    // to "elsewhere".
    std::filesystem::create_symlink(dir / "elsewhere", dir / "events.jsonl");
    JSONLinesWriter writer(dir / "events.jsonl", "CrashReporter");
    auto capture = testing_support::LogCapture::install();
    writer.append({{"n", 1}});
    writer.queue()->sync([] {});
    capture->uninstall();
    EXPECT_EQ(testing_support::readFile(dir / "elsewhere"), "untouched\n");
    // The refusal shows up as a failure to open, logged under the category the constructor was
    // given.
    EXPECT_TRUE(loggedError(*capture, "CrashReporter", "Could not open"));
}

TEST(JSONLinesWriterTests, TextThatIsNotUTF8IsWrittenWithReplacements)
{
    auto file = testing_support::makeTempDir("lines") / "events.jsonl";
    JSONLinesWriter writer(file, "Analytics");
    // 0xff can never appear in valid UTF-8.
    writer.append({{"name", std::string("bad\xff")}});
    writer.queue()->sync([] {});
    auto lines = testing_support::readJSONLines(file);
    ASSERT_EQ(lines.size(), 1u);
    // The bad byte is replaced and the rest of the string kept, so the line still parses as a
    // whole object.
    EXPECT_EQ(lines[0]["name"], "bad\xEF\xBF\xBD");
}

TEST(JSONLinesWriterTests, AFullFileMovesAsideAndANewOneBegins)
{
    auto file = testing_support::makeTempDir("lines") / "events.jsonl";
    const std::string padding(30, 'z');
    JSONLinesWriter writer(file, "Analytics", 110); // each line is 51 bytes: two to a file
    for (int n = 1; n <= 5; ++n)
        writer.append({{"n", n}, {"padding", padding}});
    writer.queue()->sync([] {});

    auto older = testing_support::readJSONLines(file.string() + ".1");
    auto current = testing_support::readJSONLines(file);
    ASSERT_EQ(older.size(), 2u);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(older[0]["n"], 3);
    EXPECT_EQ(older[1]["n"], 4);
    EXPECT_EQ(current[0]["n"], 5);
}
