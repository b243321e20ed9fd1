/*
 * Tests URLSession::data on file URLs in temporary folders, its refusal of http, ftp, gopher and
 * data URLs, and the body size cap taken from a Configuration. An end-to-end case checks the
 * time-out against a loopback listener that accepts connections but never answers. Each failure is
 * checked by the error code it carries.
 */
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/URLSession.h"
#include "support/TempHome.h"

using foundation::URL;
using foundation::URLSession;

TEST(URLSessionTests, LoadsAFileURL)
{
    // The space in the name checks that fileURL escapes it and that data finds the file again.
    auto file = testing_support::makeTempDir("session") / "payload file.json";
    testing_support::writeFile(file, R"({"a": 1})");
    auto data = URLSession::shared().data(URL::fileURL(file));
    ASSERT_TRUE(data) << data.error().localizedDescription();
    EXPECT_EQ(std::string(data->begin(), data->end()), R"({"a": 1})");
}

TEST(URLSessionTests, MissingFileIsAnError)
{
    auto data = URLSession::shared().data(URL::fileURL(testing_support::makeTempDir("session") / "missing"));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().domain(), foundation::NSURLErrorDomain);
    EXPECT_EQ(data.error().code(), -1100);
}

TEST(URLSessionTests, RefusesOtherSchemesWithoutConnecting)
{
    // Nothing listens there; the refusal comes before any connection.
    for (const char* text : {"http://127.0.0.1:9/", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "data:,hello"}) {
        // Each text must parse as a URL; the refusal comes from the session, not the parser.
        auto data = URLSession::shared().data(*URL::parse(text));
        ASSERT_FALSE(data) << text;
        EXPECT_EQ(data.error().code(), -1002) << text;
    }
}

TEST(URLSessionTests, BodiesOverTheSizeCapAreRefused)
{
    auto file = testing_support::makeTempDir("session") / "big";
    testing_support::writeFile(file, std::string(4096, 'x'));
    URLSession::Configuration configuration;
    configuration.maximumBytes = 1024;
    // A 4096-byte file against a cap of 1024 fails.
    auto data = URLSession(configuration).data(URL::fileURL(file));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code(), -1103);

    // With the cap equal to the file's size the load succeeds, so the cap is inclusive.
    configuration.maximumBytes = 4096;
    EXPECT_TRUE(URLSession(configuration).data(URL::fileURL(file)));
}

// Real time: the time-out is the transfer library's own, on the system clock, against a real
// listener.
TEST(URLSessionE2ETests, ASilentServerTimesOut)
{
    // A loopback listener that never answers: the connection is made, the TLS handshake never ends.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Port 0 from the zeroed address lets the system pick a free port, which getsockname reads
    // back for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes the connection from its backlog without accept, so the client connects
    // and then waits for a handshake.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    URLSession::Configuration configuration;
    // A 200 ms time-out; the 10 s bound leaves room for a slow machine while still failing a
    // session that waits indefinitely.
    configuration.timeout = std::chrono::milliseconds(200);
    auto url = URL::parse("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    auto started = std::chrono::steady_clock::now();
    auto data = URLSession(configuration).data(*url);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ::close(listener);

    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code(), -1001);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}
