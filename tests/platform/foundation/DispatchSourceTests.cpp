#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/ManualRunLoop.h"

using foundation::DispatchQueue;
using foundation::DispatchSource;

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write(std::size_t bytes) { ASSERT_EQ(::write(fds[1], std::string(bytes, 'x').data(), bytes), static_cast<ssize_t>(bytes)); }
};

} // namespace

TEST(DispatchSourceTests, AReadableDescriptorCallsItsHandlerOnItsQueueUntilDrainedAndNotWhileSuspended)
{
    auto queue = DispatchQueue::create("source");
    Pipe pipe;
    int calls = 0; // the queue's
    bool onQueue = true;
    std::promise<void> drained;
    // Reads one byte a call: the source must call again while bytes wait.
    auto source = DispatchSource::makeReadSource(pipe.fds[0], queue, [&] {
        onQueue = onQueue && queue->isCurrent();
        char byte;
        if (::read(pipe.fds[0], &byte, 1) == 1 && ++calls == 3)
            drained.set_value();
    });
    ASSERT_TRUE(source);
    pipe.write(3);
    drained.get_future().get();

    queue->sync([&] { source->suspend(); });
    pipe.write(1);
    foundation::ManualRunLoop::drain(*queue);
    queue->sync([&] { EXPECT_EQ(calls, 3); });
    // What came while suspended is seen on the resume.
    queue->sync([&] {
        drained = std::promise<void>();
        calls = 2;
        source->resume();
    });
    drained.get_future().get();
    queue->sync([&] { EXPECT_TRUE(onQueue); });

    // Cancelled on its queue: no call afterwards, and its handler is let go there.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    auto other = DispatchSource::makeReadSource(pipe.fds[0], queue, [held = std::move(held)] {});
    queue->sync([&] {
        other->cancel();
        source->cancel();
    });
    EXPECT_TRUE(watch.expired());
    Pipe marker;
    std::promise<void> markerSeen;
    auto markerSource = DispatchSource::makeReadSource(marker.fds[0], queue, [&] {
        char byte;
        if (::read(marker.fds[0], &byte, 1) == 1)
            markerSeen.set_value();
    });
    pipe.write(1);
    marker.write(1);
    markerSeen.get_future().get();
    foundation::ManualRunLoop::drain(*queue);
    queue->sync([&] { EXPECT_EQ(calls, 3); });
    markerSource->cancel();
}

TEST(DispatchSourceTests, AWriteSourceFiresOnceThePeerMakesRoom)
{
    auto queue = DispatchQueue::create("source");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const std::string chunk(4096, 'x');
    std::size_t written = 0;
    while (::send(pair[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0)
        written += chunk.size();
    ASSERT_GT(written, 0u);
    std::promise<void> writable;
    std::atomic<bool> drainedFirst{false};
    bool told = false; // the queue's
    // Level-triggered: the socket stays writable, so the handler is called again until the source
    // is cancelled.
    auto source = DispatchSource::makeWriteSource(pair[0], queue, [&] {
        queue->assertCurrent();
        if (!drainedFirst.load())
            ADD_FAILURE() << "writable before the peer read anything";
        if (!std::exchange(told, true))
            writable.set_value();
    });
    // Full: the handler waits for the reader.
    foundation::ManualRunLoop::drain(*queue);
    std::string sink(written, '\0');
    drainedFirst = true;
    while (::recv(pair[1], sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
    writable.get_future().get();
    // On the source's queue, so that no call of the handler, which holds this frame's locals, is
    // still running or comes once the test has returned.
    queue->sync([&] { source->cancel(); });
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(DispatchSourceTests, ADescriptorEpollCannotWatchIsRefused)
{
    auto queue = DispatchQueue::create("source");
    const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_FALSE(DispatchSource::makeReadSource(file, queue, [] {}));
    EXPECT_FALSE(DispatchSource::makeReadSource(-1, queue, [] {}));
    ::close(file);
}
