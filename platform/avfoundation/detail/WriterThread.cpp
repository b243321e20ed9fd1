#include "platform/avfoundation/detail/WriterThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace avfoundation::detail {

namespace {

// Encoding waits behind a queue of several pictures; the cameras and the composer have one frame
// time each. On a machine with fewer cores than busy threads the scheduler would share the cores
// evenly and let a camera miss its frame while an encoder works ahead, so the encoders yield: they
// still get every cycle nobody else needs. Raising one's own nice value needs no privilege; the
// value is per thread on Linux.
void lowerPriority()
{
    constexpr int kEncoderNiceIncrement = 5;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, thread, std::min(current + kEncoderNiceIncrement, 19));
}

} // namespace

WriterThread::WriterThread(std::string name)
{
    m_thread = std::thread([queue = m_queue, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        lowerPriority();
        run(queue);
    });
}

WriterThread::~WriterThread()
{
    stop();
}

bool WriterThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            return false;
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
    return true;
}

void WriterThread::stop()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_one();
    if (!m_thread.joinable())
        return;
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

void WriterThread::run(std::shared_ptr<Queue> queue)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->jobs.empty())
                return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "AVAssetWriter"), foundation::OSLogType::error,
                std::string("A writer job failed: ") + e.what());
        }
    }
}

} // namespace avfoundation::detail
