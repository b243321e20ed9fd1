#include "platform/foundation/LocalLineClient.h"

#include <cerrno>
#include <future>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/DispatchSource.h"
#include "platform/foundation/LocalSocket.h"
#include "platform/foundation/detail/PathWatcher.h"

namespace foundation {

namespace {

namespace fs = std::filesystem;
using Failure = LocalLineClient::Failure;

// A full backlog refuses a connection without a change of the path to wake us; this soon again.
constexpr double kFullBacklogRetrySeconds = 0.01;

// One exchange, on its queue from start to end; it keeps itself alive until it finishes.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(fs::path socket, std::string line, LocalLineClient::Options options, std::shared_ptr<DispatchQueue> queue,
        std::function<void(LocalLineClient::Result)> completion)
        : m_socket(std::move(socket))
        , m_line(std::move(line) + "\n")
        , m_options(options)
        , m_queue(std::move(queue))
        , m_completion(std::move(completion))
    {
    }

    void begin()
    {
        m_queue->assertCurrent();
        m_self = shared_from_this();
        // A socket that cannot be addressed at all fails at once; a folder still missing is a server
        // not started yet, tried again like a refusal.
        if (auto address = localsocket::SocketAddress::of(m_socket); !address && address.error().systemError != ENOENT)
            return fail(Failure::unaddressable, 0, address.error().reason);
        if (m_options.waitForListener)
            watchPath();
        m_queue->asyncAfter(m_options.timeoutSeconds, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->timeOut();
        });
        tryConnect();
    }

private:
    // Set up before the first try, so that no change between a refusal and the watch is missed.
    // Without the folder no server can be starting: the first refusal is final then.
    void watchPath()
    {
        std::error_code error;
        if (!fs::is_directory(m_socket.parent_path(), error))
            return;
        // The server's bind makes the socket file, and its last step, after listen(), sets the mode.
        m_pathWatcher = detail::PathWatcher::make(m_socket, m_queue, [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && !self->m_finished && self->m_fd < 0)
                self->tryConnect();
        });
    }

    void tryConnect()
    {
        // Made at each try: a long path's address holds its folder, which may have been made anew.
        auto address = localsocket::SocketAddress::of(m_socket);
        if (!address)
            errno = address.error().systemError;
        m_fd = address ? localsocket::connectTo(*address) : -1;
        if (m_fd < 0) {
            m_connectError = errno;
            const auto state = localsocket::lookAt(m_socket);
            if (state == localsocket::PathState::foreign)
                return fail(Failure::foreignPath, 0, localsocket::foreignPathReason(m_socket));
            if (state == localsocket::PathState::inaccessible)
                return fail(Failure::inaccessible, m_connectError, localsocket::foreignPathReason(m_socket));
            if (m_connectError == EAGAIN) {
                m_queue->asyncAfter(kFullBacklogRetrySeconds, [weak = weak_from_this()] {
                    if (auto self = weak.lock(); self && !self->m_finished && self->m_fd < 0)
                        self->tryConnect();
                });
                return;
            }
            if (!m_pathWatcher)
                fail(Failure::unreachable, m_connectError);
            return;
        }
        stopWatchingPath();
        if (auto uid = localsocket::peerUid(m_fd); !uid || *uid != ::geteuid())
            return fail(Failure::otherUser, 0);
        m_reader = DispatchSource::makeReadSource(m_fd, m_queue, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->readAnswer();
        });
        sendMore();
    }

    void sendMore()
    {
        while (m_sentBytes < m_line.size() && !m_sendFailed) {
            const ssize_t sent = ::send(m_fd, m_line.data() + m_sentBytes, m_line.size() - m_sentBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                m_sentBytes += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writer)
                    m_writer = DispatchSource::makeWriteSource(m_fd, m_queue, [weak = weak_from_this()] {
                        if (auto self = weak.lock(); self && !self->m_finished)
                            self->sendMore();
                    });
                return;
            }
            // A server that refused us may have answered before it closed: read on.
            m_sendFailed = true;
        }
        if (m_writer) {
            m_writer->cancel();
            m_writer.reset();
        }
    }

    void readAnswer()
    {
        char chunk[512];
        while (!m_finished) {
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0)
                return fail(Failure::noAnswer, 0);
            const auto before = m_answer.size();
            m_answer.append(chunk, static_cast<std::size_t>(got));
            if (auto end = m_answer.find('\n', before); end != std::string::npos)
                return finish(m_answer.substr(0, end));
            if (m_answer.size() > m_options.answerBytes)
                return fail(Failure::unreadable, 0);
        }
    }

    void timeOut()
    {
        if (m_finished)
            return;
        // A listener whose backlog stayed full all along lives: it is busy.
        if (m_fd < 0)
            fail(m_connectError == EAGAIN ? Failure::busy : Failure::unreachable, m_connectError);
        else
            fail(Failure::timedOut, 0);
    }

    void fail(Failure failure, int systemError, std::string reason = {})
    {
        finish(std::unexpected(LocalLineClient::Error{failure, systemError, m_sentBytes == m_line.size(), std::move(reason)}));
    }

    void stopWatchingPath()
    {
        if (m_pathWatcher)
            m_pathWatcher->cancel();
        m_pathWatcher.reset();
    }

    void finish(LocalLineClient::Result result)
    {
        if (m_finished)
            return;
        m_finished = true;
        stopWatchingPath();
        for (auto* source : {&m_reader, &m_writer})
            if (*source) {
                (*source)->cancel();
                source->reset();
            }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        auto completion = std::move(m_completion);
        auto self = std::move(m_self);
        completion(std::move(result));
    }

    const fs::path m_socket;
    const std::string m_line;
    const LocalLineClient::Options m_options;
    const std::shared_ptr<DispatchQueue> m_queue;
    std::function<void(LocalLineClient::Result)> m_completion;
    std::shared_ptr<Exchange> m_self;
    int m_fd = -1;
    int m_connectError = 0;
    std::shared_ptr<detail::PathWatcher> m_pathWatcher;
    std::shared_ptr<DispatchSource> m_reader, m_writer;
    std::size_t m_sentBytes = 0;
    bool m_sendFailed = false;
    std::string m_answer;
    bool m_finished = false;
};

} // namespace

void LocalLineClient::exchange(const fs::path& socket, std::string line, Options options, std::shared_ptr<DispatchQueue> queue,
    std::function<void(Result)> completion)
{
    auto exchange = std::make_shared<Exchange>(socket, std::move(line), options, queue, std::move(completion));
    queue->async([exchange] { exchange->begin(); });
}

LocalLineClient::Result LocalLineClient::exchange(const fs::path& socket, std::string line, Options options)
{
    auto queue = DispatchQueue::create("line client");
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    exchange(socket, std::move(line), options, queue, [promise](Result result) { promise->set_value(std::move(result)); });
    return answer.get();
}

} // namespace foundation
