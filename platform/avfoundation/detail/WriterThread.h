#pragma once
// The writer's own thread: runs posted jobs one at a time in order. stop() lets it finish what is
// posted, then joins it; when stop() (or the destructor) runs on the thread itself (the last
// holder let go inside a job), the thread finishes on its own and is detached.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace avfoundation::detail {

class WriterThread {
public:
    explicit WriterThread(std::string name);
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    // False once stopped (the job is not run).
    bool post(std::function<void()> job);
    void stop();
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    static void run(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::thread m_thread;
};

} // namespace avfoundation::detail
