#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "platform/foundation/Console.h"

using foundation::ConsoleWriter;

namespace {

std::string numbered(int i)
{
    char text[128];
    std::snprintf(text, sizeof text, "line %04d %s\n", i, std::string(80, 'x').c_str());
    return text;
}

} // namespace

// A console that takes nothing (a pipe at its smallest, not read) holds no writer: every write
// returns at once. What does not fit in the writer's limit is dropped, and a line where the gap is
// says how many went; once the pipe is read, every line kept arrives whole and in order.
TEST(ConsoleTests, AConsoleThatTakesNothingHoldsNoWriterAndEachGapIsCounted)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    constexpr int kLines = 400; // 36,000 bytes: well past the pipe, the writer's limit and a batch
    std::string read;
    std::thread reader;
    {
        ConsoleWriter console(ends[1], 8192);
        for (int i = 0; i < kLines; ++i)
            console.write(numbered(i));
        reader = std::thread([&] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
                read.append(chunk, static_cast<std::size_t>(n));
        });
        EXPECT_TRUE(console.flush());
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    const std::regex line(R"(line (\d{4}) x{80}|\((\d+) console lines? (?:was|were) dropped: the console was not taking them\))");
    int next = 0, dropped = 0, kept = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = read.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string text = read.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        if (match[1].matched) {
            EXPECT_EQ(std::stoi(match[1]), next) << "a line lost without its count before " << text;
            ++next;
            ++kept;
        } else {
            const int gap = std::stoi(match[2]);
            EXPECT_GT(gap, 0);
            next += gap;
            dropped += gap;
        }
    }
    EXPECT_EQ(start, read.size()) << "a line cut short at the end";
    EXPECT_EQ(next, kLines);
    EXPECT_EQ(kept + dropped, kLines);
    EXPECT_GT(dropped, 0);
    EXPECT_GT(kept, 0);
}

// A console whose writes fail neither holds nor ends the writer: each text is given up and the flush
// ends. A pipe whose reader went fails with EPIPE where SIGPIPE is ignored, as our programs ignore it.
TEST(ConsoleTests, AConsoleWhoseWritesFailIsGivenUpOnAndNothingWaits)
{
    struct sigaction ignore {}, former {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &former), 0);
    int gone[2] = {-1, -1};
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const int closed = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::close(closed);
    struct Case {
        const char* name;
        int fd;
    } cases[] = {{"a pipe whose reader went", gone[1]}, {"/dev/full", full}, {"a closed descriptor", closed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleWriter console(c.fd);
        for (int i = 0; i < 3; ++i)
            console.write(numbered(i));
        EXPECT_TRUE(console.flush());
        console.write(numbered(3));
        EXPECT_TRUE(console.flush());
    }
    ::close(gone[1]);
    ::close(full);
    ::sigaction(SIGPIPE, &former, nullptr);
}
