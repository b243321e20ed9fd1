#pragma once
// A client of a local line socket that speaks raw bytes, for the tests of the servers on it (the
// single-instance channel, the remote's session): it connects, sends what it is given, and reads
// answer lines, waiting at most five seconds for each. A path of any length is reached as the
// programs reach it (foundation::localsocket::SocketAddress).

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/foundation/LocalSocket.h"

namespace testing_support {

// The address of a socket file, cut to what `sun_path` holds.
inline sockaddr_un socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

class RawSocketClient {
public:
    explicit RawSocketClient(const std::filesystem::path& socket) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        auto address = foundation::localsocket::SocketAddress::of(socket);
        m_connected = address && ::connect(m_fd, address->get(), address->length()) == 0;
    }
    ~RawSocketClient() { ::close(m_fd); }
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;

    bool connected() const { return m_connected; }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Ends the request without a newline, as a client that gives up writing does.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // Whether anything (data or the end) is waiting right now.
    bool hasNews()
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // The next answer line without its newline; what came before the end (or the wait's end)
    // when no whole line came.
    std::string line()
    {
        bool whole = false;
        return take(whole);
    }
    // The next answer line with its newline, or what came before the end without one.
    std::string answer()
    {
        bool whole = false;
        auto text = take(whole);
        return whole ? text + "\n" : text;
    }
    // Whether the server closed the connection (after what it still sent).
    bool ended()
    {
        while (!m_ended && !line().empty()) {
        }
        return m_ended;
    }

private:
    std::string take(bool& whole)
    {
        char chunk[256];
        while (m_pending.find('\n') == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            auto got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                m_ended = true;
                break;
            }
            m_pending.append(chunk, static_cast<std::size_t>(got));
        }
        const auto end = m_pending.find('\n');
        whole = end != std::string::npos;
        std::string text = m_pending.substr(0, end);
        m_pending.erase(0, whole ? end + 1 : std::string::npos);
        return text;
    }

    int m_fd;
    bool m_connected = false;
    bool m_ended = false;
    std::string m_pending;
};

} // namespace testing_support
