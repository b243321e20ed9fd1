#pragma once
// Test helpers: a private temporary folder per test process, files in it, and a watchdog that
// fails a test that would hang instead of letting CTest's timeout kill it silently.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace foundation {
class DispatchQueue;
}

namespace testing_support {

// The BIVISTA_HOME of this test process, created by the test main.
std::filesystem::path testHome();

// A fresh, empty folder under the test home.
std::filesystem::path makeTempDir(const std::string& prefix = "dir");

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// Waits until `queue` has run everything posted to it before the call (a barrier block; for a
// closed queue, until its last block has run), for at most `timeout`. False when it has not by
// then: a queue stuck on something fails the test instead of hanging it.
bool drainWithin(foundation::DispatchQueue& queue, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// For e2e tests only: polls `done` (with short pauses) until it holds or `timeout` passes, where a
// test waits on something real that tells it nothing (a child process, a file another program
// writes). Unit tests wait for an event, drain a queue or advance the manual clock instead.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace testing_support
