#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "platform/foundation/Console.h"

using foundation::ConsoleWriter;

namespace {

// A line of `length` bytes, its newline included.
std::string numbered(int i, std::size_t length = 91)
{
    char text[32];
    std::snprintf(text, sizeof text, "line %04d ", i);
    return text + std::string(length - std::strlen(text) - 1, 'x') + "\n";
}

// A pipe of the smallest size whose buffer is already full, as under a reader that stopped.
void fillPipe(int ends[2])
{
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(512, '.');
    while (::write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
}

// Reads a pipe to its end on a thread of its own, `pause` between two reads of at most 4 KiB.
class PipeReader {
public:
    explicit PipeReader(int fd, std::chrono::milliseconds pause = {})
        : m_thread([this, fd, pause] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
                m_read.append(chunk, static_cast<std::size_t>(n));
                if (pause.count() > 0)
                    std::this_thread::sleep_for(pause);
            }
        })
    {
    }
    // What was read, once the pipe's write end is closed.
    std::string finish()
    {
        m_thread.join();
        return m_read;
    }

private:
    std::string m_read;
    std::thread m_thread;
};

// What a console received: every line whole and in order, each gap counted where it is.
struct Received {
    int kept = 0;
    int dropped = 0;
    int lastKept = -1; // the number of the last numbered line that arrived
    std::string lastLine;
};

Received checkLines(const std::string& read, int lines)
{
    const std::regex line(R"(line (\d{4,}) x+|\((\d+) console lines? (?:was|were) dropped: the console was not taking them\))");
    Received received;
    int next = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = read.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string text = read.substr(start, end - start);
        received.lastLine = text;
        std::smatch match;
        if (!std::regex_match(text, match, line)) {
            ADD_FAILURE() << "not a line written whole: " << text.substr(0, 120);
            continue;
        }
        if (match[1].matched) {
            EXPECT_EQ(std::stoi(match[1]), next) << "a line lost without its count before " << text;
            received.lastKept = next;
            ++next;
            ++received.kept;
        } else {
            const int gap = std::stoi(match[2]);
            EXPECT_GT(gap, 0);
            next += gap;
            received.dropped += gap;
        }
    }
    EXPECT_EQ(start, read.size()) << "a line cut short at the end";
    EXPECT_EQ(next, lines) << "the last lines lost without their count";
    // Lines dropped at the end: their count is the last line.
    if (received.lastKept != lines - 1) {
        EXPECT_TRUE(received.lastLine.starts_with("(")) << "last: " << received.lastLine;
    }
    return received;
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
    std::optional<PipeReader> reader;
    {
        ConsoleWriter console(ends[1], 8192);
        for (int i = 0; i < kLines; ++i)
            console.write(numbered(i));
        reader.emplace(ends[0]);
        EXPECT_TRUE(console.flush());
    }
    ::close(ends[1]);
    const std::string read = reader->finish();
    ::close(ends[0]);

    const Received received = checkLines(read, kLines);
    EXPECT_EQ(received.kept + received.dropped, kLines);
    EXPECT_GT(received.dropped, 0);
    EXPECT_GT(received.kept, 0);
}

// Lines dropped at the end, while the console took nothing, were never counted when the writer's
// room was exactly full as the console took text again: the count waited for a line that fitted,
// and none came. A console that takes text again before the end gets the count as its last line,
// whatever room was left.
TEST(ConsoleTests, TheCountOfTheLastLinesDroppedComesLastOnceTheConsoleTakesTextAgain)
{
    struct Case {
        const char* name;
        std::size_t lineLength;
    } cases[] = {{"lines that fill the room exactly", 64}, {"lines that leave some room", 91}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        fillPipe(ends);
        // Many more than the room holds: the writer's thread takes its first text once and then
        // waits on the full pipe, the lines after that fill the room, and the last ones are dropped
        // (unless the thread took its text among them: checkLines then finds no count due at the end).
        constexpr int kLines = 4000;
        // The writer's console is the pipe's only write end: closing it after the flush ends what
        // the reader reads there, as the program's end does (its writers are never destroyed).
        const int console = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
        ::close(ends[1]);
        auto writer = std::make_unique<ConsoleWriter>(console, 8192);
        for (int i = 0; i < kLines; ++i)
            writer->write(numbered(i, c.lineLength));
        PipeReader reader(ends[0]);
        EXPECT_TRUE(writer->flush());
        ::close(console);
        const std::string read = reader.finish();
        ::close(ends[0]);
        writer.reset(); // what it still writes fails on the closed descriptor
        // The pipe's own filler first, then the writer's lines.
        const std::size_t ours = read.find("line ");
        ASSERT_NE(ours, std::string::npos);
        EXPECT_GT(checkLines(read.substr(ours), kLines).dropped, 0);
    }
}

// A console whose writes fail neither holds nor ends the writer: each text is given up and the flush
// ends. A pipe whose reader went fails with EPIPE where SIGPIPE is ignored, as our programs ignore it.
// A text waited for (a report) tells why it did not reach the console, and that it did.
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
    int read[2] = {-1, -1};
    ASSERT_EQ(::pipe2(read, O_CLOEXEC), 0);
    PipeReader reader(read[0]);
    struct Case {
        const char* name;
        int fd;
        const char* reason; // why the text waited for did not arrive; none when it did
    } cases[] = {
        {"a pipe whose reader went", gone[1], "Broken pipe"},
        {"/dev/full", full, "No space left on device"},
        {"a closed descriptor", closed, "Bad file descriptor"},
        {"a pipe that is read", read[1], nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleWriter console(c.fd);
        for (int i = 0; i < 3; ++i)
            console.write(numbered(i));
        EXPECT_TRUE(console.flush());
        console.write(numbered(3));
        EXPECT_TRUE(console.flush());
        const auto written = console.writeAndWait(numbered(4));
        EXPECT_EQ(written.has_value(), c.reason == nullptr);
        if (!written && c.reason) {
            EXPECT_EQ(written.error().localizedDescription(), c.reason);
        }
    }
    ::close(read[1]);
    EXPECT_EQ(reader.finish(), numbered(0) + numbered(1) + numbered(2) + numbered(3) + numbered(4));
    ::close(read[0]);
    ::close(gone[1]);
    ::close(full);
    ::sigaction(SIGPIPE, &former, nullptr);
}

// A console that takes text slowly (a terminal over a slow link) had the end of its text lost: a
// wait counted only whole batches as progress, so the exit's flush gave up within a second on a
// batch of hundreds of kilobytes that the console was still taking, and the program ended mid-line
// without the count of what was dropped. Every byte taken counts now: the flush waits while the
// console takes text, and the count comes last.
TEST(ConsoleE2ETests, AConsoleThatTakesTextSlowlyGetsEveryLineWholeAndTheCountLast)
{
    int ends[2] = {-1, -1};
    fillPipe(ends);
    // 512 KiB waiting, taken 4 KiB per 10 ms or slower: more than a second of the writer's patience.
    // The lines fill more than twice that, so that some are dropped however much the writer's
    // thread took before the pipe held it.
    constexpr std::size_t kLimit = std::size_t(512) << 10;
    constexpr int kLines = 14000;
    std::optional<PipeReader> reader;
    {
        ConsoleWriter console(ends[1], kLimit);
        for (int i = 0; i < kLines; ++i)
            console.write(numbered(i));
        reader.emplace(ends[0], std::chrono::milliseconds(10));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(console.flush());
        EXPECT_GT(std::chrono::steady_clock::now() - started, ConsoleWriter::kPatience) << "not a slow console";
    }
    ::close(ends[1]);
    const std::string read = reader->finish();
    ::close(ends[0]);
    const std::size_t ours = read.find("line ");
    ASSERT_NE(ours, std::string::npos);
    EXPECT_GT(checkLines(read.substr(ours), kLines).dropped, 0);
}

// A console that takes nothing at all is waited on for the writer's patience, once: the text waited
// for is said not to have arrived, a later wait (the exit's) gives up at once, and the text stays
// queued for a console that takes text again.
TEST(ConsoleE2ETests, AConsoleThatTakesNothingIsWaitedOnForItsPatienceOnce)
{
    int ends[2] = {-1, -1};
    fillPipe(ends);
    std::optional<PipeReader> reader;
    std::string read;
    {
        ConsoleWriter console(ends[1]);
        auto started = std::chrono::steady_clock::now();
        const auto written = console.writeAndWait("report\n");
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().localizedDescription(), "the console is not taking text");
        EXPECT_GE(waited, ConsoleWriter::kPatience);
        EXPECT_LT(waited, 10 * ConsoleWriter::kPatience);
        started = std::chrono::steady_clock::now();
        EXPECT_FALSE(console.flush());
        EXPECT_LT(std::chrono::steady_clock::now() - started, ConsoleWriter::kPatience);
        // Room again: the console is waited on as long as it takes text.
        char filler[4096];
        const ssize_t first = ::read(ends[0], filler, sizeof filler);
        ASSERT_GT(first, 0);
        read.assign(filler, static_cast<std::size_t>(first));
        reader.emplace(ends[0]);
        EXPECT_TRUE(console.flush());
    }
    ::close(ends[1]);
    read += reader->finish();
    ::close(ends[0]);
    EXPECT_TRUE(read.ends_with(".report\n")) << read;
}
