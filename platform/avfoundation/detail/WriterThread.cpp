#include "platform/avfoundation/detail/WriterThread.h"

#include <pthread.h>

#include "platform/foundation/OSLog.h"

namespace avfoundation::detail {

WriterThread::WriterThread(std::string name)
{
    m_thread = std::thread([queue = m_queue, name = std::move(name)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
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
            foundation::writeLog(foundation::OSLog("com.vantrel.Bivista-Pro", "AVAssetWriter"), foundation::OSLogType::error,
                std::string("A writer job failed: ") + e.what());
        }
    }
}

} // namespace avfoundation::detail
