/*
 * Finds the test home from BIVISTA_HOME, makes numbered folders and files beneath it, and waits on
 * queues or conditions with time limits, so a stuck test fails instead of hanging.
 */
#include "support/TempHome.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunLoop.h"

namespace testing_support {

namespace fs = std::filesystem;

fs::path testHome()
{
    const char* home = std::getenv("BIVISTA_HOME");
    if (!home)
        throw std::runtime_error("BIVISTA_HOME is not set: the test main sets it");
    return home;
}

fs::path makeTempDir(const std::string& prefix)
{
    // Static and atomic, so folders made from several threads get distinct numbers within the
    // process: the default prefix gives dir-0, then dir-1.
    static std::atomic<int> counter{0};
    fs::path dir = testHome() / "tmp" / (prefix + "-" + std::to_string(counter++));
    fs::create_directories(dir);
    return dir;
}

void writeFile(const fs::path& path, const std::string& contents)
{
    // Missing parent folders are created first, and trunc replaces any earlier contents.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool drainWithin(foundation::DispatchQueue& queue, std::chrono::milliseconds timeout)
{
    // The promise is shared with the block, which may still run after a wait that gave up.
    auto ran = std::make_shared<std::promise<void>>();
    auto future = ran->get_future();
    if (!queue.async([ran] { ran->set_value(); })) {
        // Closed: it runs what it had, and nothing more can be posted behind it.
        foundation::ManualRunLoop::drain(queue);
        return true;
    }
    // Only the wait times out; the block stays queued and sets the shared promise whenever it
    // runs.
    return future.wait_for(timeout) == std::future_status::ready;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is checked after each failed poll, so done is tried at least once even with
        // a zero timeout.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testing_support
