#pragma once
// Test helpers: a private temporary folder per test process, files in it, and a watchdog that
// fails a test that would hang instead of letting CTest's timeout kill it silently.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

// The BIVISTA_HOME of this test process, created by the test main.
std::filesystem::path testHome();

// A fresh, empty folder under the test home.
std::filesystem::path makeTempDir(const std::string& prefix = "dir");

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// Polls `done` (with short pauses) until it holds or `timeout` passes; for the few places that
// wait on a real thread (a child process, a queue's own thread), never for timing.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace testing_support
