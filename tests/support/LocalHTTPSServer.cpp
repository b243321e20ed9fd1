/*
 * Builds a throwaway TLS endpoint on the loopback address and answers it from one background
 * thread. The constructor makes an EC key and a self-signed certificate, writes the certificate to
 * a PEM file for the client to trust, loads both into a server context, binds a listener to a
 * kernel-chosen port and only then starts serve(). serve() accepts connections one at a time and
 * hands each to answer(), which reads one request head, counts its path and replies with the
 * answer setBody stored for it. Those two maps are shared with the test's thread under m_mutex.
 * Destruction sets m_stopping and joins the thread before the listener closes.
 */
#include "support/LocalHTTPSServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "support/TempHome.h"

namespace testing_support {

// The OpenSSL free calls accept null, so whatever the constructor managed to set before throwing
// is still released when m_tls is destroyed.
struct LocalHTTPSServer::Tls {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;
    ~Tls()
    {
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

namespace {

// Turns a failed setup step into an exception naming it, such as "LocalHTTPSServer: bind".
void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("LocalHTTPSServer: ") + what);
}

} // namespace

LocalHTTPSServer::LocalHTTPSServer() : m_tls(std::make_unique<Tls>())
{
    // A self-signed certificate for the loopback address, trusted by the client through its file.
    m_tls->key = EVP_EC_gen("prime256v1");
    require(m_tls->key, "key");
    X509* x = X509_new();
    m_tls->certificate = x;
    // The value 2 means X.509 version 3, which the extensions added below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago to a day ahead, so the certificate is already in force when a test
    // starts.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, m_tls->key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        require(extension, "extension");
        X509_add_ext(x, extension, -1);
        // X509_add_ext stores its own copy, so the extension made here is freed each round.
        X509_EXTENSION_free(extension);
    }
    require(X509_sign(x, m_tls->key, EVP_sha256()) > 0, "sign");

    m_certificateFile = makeTempDir("https") / "certificate.pem";
    FILE* file = std::fopen(m_certificateFile.c_str(), "w");
    require(file, "certificate file");
    PEM_write_X509(file, x);
    std::fclose(file);

    // The certificate and key are loaded into the context every accepted connection's SSL is made
    // from.
    m_tls->context = SSL_CTX_new(TLS_server_method());
    require(m_tls->context && SSL_CTX_use_certificate(m_tls->context, x) == 1
            && SSL_CTX_use_PrivateKey(m_tls->context, m_tls->key) == 1,
        "context");

    // A client that gives up halfway (over its size cap) must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(m_listener >= 0, "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the kernel picks a free one; getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    require(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    require(::listen(m_listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, so serve() never sees a half-built listener or context.
    m_thread = std::thread([this] { serve(); });
}

LocalHTTPSServer::~LocalHTTPSServer()
{
    m_stopping = true;
    // serve() rechecks m_stopping at least every 50 ms, so the join waits about that long, plus
    // any connection still being answered.
    m_thread.join();
    ::close(m_listener);
}

void LocalHTTPSServer::setBody(const std::string& path, std::string body, int status)
{
    std::lock_guard lock(m_mutex);
    m_answers[path] = Answer{std::move(body), status};
}

std::string LocalHTTPSServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

int LocalHTTPSServer::requests(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void LocalHTTPSServer::serve()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 50 ms timeout exists only so the loop notices m_stopping; a timeout or an
        // interrupted poll just loops.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // With five-second receive and send timeouts, a client that stalls makes SSL_read or
        // SSL_write fail instead of blocking the only serving thread.
        timeval limit{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Connections are handled one after another; a second client waits in the listen backlog
        // of 16.
        answer(connection);
        ::close(connection);
    }
}

void LocalHTTPSServer::answer(int connection)
{
    SSL* ssl = SSL_new(m_tls->context);
    SSL_set_fd(ssl, connection);
    // A failed handshake, such as a client rejecting the certificate, is dropped without being
    // counted.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    std::string request;
    char chunk[4096];
    // Reads until the blank line ending the header or 64 KiB; any request body is never read.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
        int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            break;
        request.append(chunk, std::size_t(n));
    }
    // "GET /path HTTP/1.1"
    std::string path;
    // The path is the text between the first two spaces: "GET /a HTTP/1.1" gives "/a". Without two
    // spaces the path stays empty and is counted under "".
    if (auto first = request.find(' '); first != std::string::npos)
        if (auto second = request.find(' ', first + 1); second != std::string::npos)
            path = request.substr(first + 1, second - first - 1);
    std::string response;
    {
        std::lock_guard lock(m_mutex);
        // The count comes before the lookup, so requests() also counts paths answered with 404.
        ++m_requests[path];
        auto found = m_answers.find(path);
        // The answer is copied while locked, so a setBody from the test thread cannot change it
        // mid-reply.
        const Answer answer = found != m_answers.end() ? found->second : Answer{"not found", 404};
        const std::string& body = answer.body;
        // The reason phrase is only " OK" or " Error": status 500 gives "HTTP/1.1 500 Error".
        response = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status < 400 ? " OK" : " Error")
            + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    // Writes until the whole response is sent or a write fails, as it does when the client hangs
    // up early.
    for (std::size_t sent = 0; sent < response.size();) {
        int n = SSL_write(ssl, response.data() + sent, int(response.size() - sent));
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    // Sends the TLS close notice before the SSL is freed; serve() then closes the socket.
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

} // namespace testing_support
