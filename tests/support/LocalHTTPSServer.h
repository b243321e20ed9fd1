#pragma once
// An https server on the loopback address for tests that load over the network without reaching
// it: a fresh self-signed certificate for 127.0.0.1 (written to a PEM file that the client is told
// to trust), one thread that answers one request per connection with the body and status set for
// its path (404 for others), and a count of the requests per path. It stops when destroyed. Connections
// time out after a few seconds, so a stuck client cannot hold it.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class LocalHTTPSServer {
public:
    LocalHTTPSServer();
    ~LocalHTTPSServer();
    LocalHTTPSServer(const LocalHTTPSServer&) = delete;
    LocalHTTPSServer& operator=(const LocalHTTPSServer&) = delete;

    // The answer to GET <path>: the body with the status (200 unless given, e.g. 500 for an error
    // page).
    void setBody(const std::string& path, std::string body, int status = 200);
    // "https://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    const std::filesystem::path& certificateFile() const { return m_certificateFile; }
    int requests(const std::string& path) const;

private:
    void serve();
    void answer(int connection);

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    std::filesystem::path m_certificateFile;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    struct Answer {
        std::string body;
        int status = 200;
    };
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    std::thread m_thread;
};

} // namespace testing_support
