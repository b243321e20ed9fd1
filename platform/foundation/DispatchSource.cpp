/*
 * Waits on descriptors with one epoll thread and turns each report into a turn of the source's
 * handler on its queue. Each source is registered one-shot under a numeric id. The thread looks up
 * the id, locks the weak pointer and calls ready, which marks the source in flight and posts fire
 * to the queue. fire runs the handler outside the lock, and armIfIdle then registers the
 * descriptor again unless the source is suspended, cancelled, in flight or firing.
 */
#include "platform/foundation/DispatchSource.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/OSLog.h"

namespace foundation::detail {

// The thread that waits on every source's descriptor. Each descriptor is registered one-shot, so
// the kernel reports it once and the source arms it again when its handler is done.
class DescriptorWatcher {
public:
    static DescriptorWatcher& shared()
    {
        // Never destroyed: sources may be cancelled while the process's statics go.
        static NoDestructor<DescriptorWatcher> watcher;
        return watcher.get();
    }

    // The thread is detached and never stopped; it uses this object, which shared() never
    // destroys.
    DescriptorWatcher() : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    {
        if (m_epoll < 0)
            fatalError(std::string("The descriptor watcher cannot start: ") + std::strerror(errno));
        std::thread([this] { threadMain(); }).detach();
    }

    // False (errno set) when epoll refuses the descriptor.
    bool add(DispatchSource& source, std::uint32_t events)
    {
        // The lock covers both the id and the map entry, so a report arriving right after
        // epoll_ctl waits in threadMain's lookup until the entry exists.
        std::lock_guard lock(m_mutex);
        source.m_id = ++m_lastId;
        epoll_event event{events | EPOLLONESHOT, {.u64 = source.m_id}};
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, source.m_fd, &event) != 0)
            return false;
        m_sources.emplace(source.m_id, source.weak_from_this());
        return true;
    }

    // No lock is needed because m_id and m_fd no longer change after add; EPOLL_CTL_MOD rearms the
    // one-shot registration.
    void arm(const DispatchSource& source, std::uint32_t events)
    {
        epoll_event event{events | EPOLLONESHOT, {.u64 = source.m_id}};
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, source.m_fd, &event);
    }

    // Deleting from epoll first stops new reports; one already taken from epoll_wait may still
    // find the source, and ready turns it away through m_cancelled.
    void remove(const DispatchSource& source)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, source.m_fd, nullptr);
        std::lock_guard lock(m_mutex);
        m_sources.erase(source.m_id);
    }

private:
    void threadMain()
    {
        pthread_setname_np(pthread_self(), "descriptors");
        epoll_event events[64];
        for (;;) {
            const int count = ::epoll_wait(m_epoll, events, 64, -1);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                fatalError(std::string("The descriptor watcher stopped: ") + std::strerror(errno));
            }
            for (int i = 0; i < count; ++i) {
                // The u64 is the id, not a pointer, so an id erased by remove finds nothing, and a
                // source being destroyed fails to lock.
                std::shared_ptr<DispatchSource> source;
                {
                    std::lock_guard lock(m_mutex);
                    if (auto it = m_sources.find(events[i].data.u64); it != m_sources.end())
                        source = it->second.lock();
                }
                if (source)
                    source->ready();
            }
        }
    }

    const int m_epoll;
    std::mutex m_mutex;
    std::uint64_t m_lastId = 0;
    std::map<std::uint64_t, std::weak_ptr<DispatchSource>> m_sources;
};

} // namespace foundation::detail

namespace foundation {

namespace {

std::uint32_t eventsOf(DispatchSource::Readiness readiness)
{
    // EPOLLRDHUP also wakes a reader when the peer shuts down its writing side.
    return readiness == DispatchSource::Readiness::readable ? EPOLLIN | EPOLLRDHUP : EPOLLOUT;
}

} // namespace

std::shared_ptr<DispatchSource> DispatchSource::make(int fd, Readiness readiness, std::shared_ptr<DispatchQueue> queue,
    Handler handler)
{
    // F_DUPFD_CLOEXEC gives the lowest free number, close-on-exec, so the caller's descriptor
    // stays the caller's to close.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    auto source = std::make_shared<DispatchSource>(Private{}, own, readiness, std::move(queue), std::move(handler));
    if (!detail::DescriptorWatcher::shared().add(*source, eventsOf(readiness))) {
        const int saved = errno;
        {
            std::lock_guard lock(source->m_mutex);
            // Marked cancelled so that the destructor's cancel returns before removing a
            // descriptor that was never registered; errno is kept across the locking.
            source->m_cancelled = true;
        }
        errno = saved;
        return nullptr;
    }
    return source;
}

DispatchSource::DispatchSource(Private, int fd, Readiness readiness, std::shared_ptr<DispatchQueue> queue, Handler handler)
    : m_fd(fd), m_readiness(readiness), m_queue(std::move(queue)), m_handler(std::move(handler))
{
}

DispatchSource::~DispatchSource()
{
    cancel();
    ::close(m_fd);
}

void DispatchSource::suspend()
{
    std::lock_guard lock(m_mutex);
    ++m_suspended;
}

void DispatchSource::resume()
{
    std::lock_guard lock(m_mutex);
    if (m_suspended == 0)
        fatalError("DispatchSource.resume without a matching suspend");
    --m_suspended;
    // armIfIdle arms only once the count is back to zero: after two suspends, the first resume
    // leaves 1 and arms nothing, and the second arms.
    armIfIdle();
}

void DispatchSource::cancel()
{
    Handler dropped; // destroyed with no lock held: it may own what calls back into us
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        // While the handler runs, fire drops it after it returns, so a running handler is never
        // destroyed under itself.
        if (!m_firing)
            dropped = std::move(m_handler);
        detail::DescriptorWatcher::shared().remove(*this);
    }
}

void DispatchSource::ready()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        // While in flight, armIfIdle does not rearm, so one report gives one posted turn.
        m_inFlight = true;
    }
    // A closed queue takes nothing more; the source then stays quiet.
    m_queue->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->fire();
    });
}

void DispatchSource::fire()
{
    {
        std::lock_guard lock(m_mutex);
        m_inFlight = false;
        // Returning here does not rearm: a suspended source is rearmed by the resume that brings
        // the count to zero, and a cancelled one never is.
        if (m_cancelled || m_suspended > 0)
            return;
        m_firing = true;
    }
    // Only cancel() touches the handler meanwhile, and it leaves it alone while m_firing is set.
    m_handler();
    // Declared before the lock, so a handler dropped here is destroyed after the lock is released,
    // on the queue.
    Handler dropped;
    std::lock_guard lock(m_mutex);
    m_firing = false;
    if (m_cancelled)
        dropped = std::move(m_handler);
    else
        armIfIdle();
}

void DispatchSource::armIfIdle()
{
    if (!m_cancelled && m_suspended == 0 && !m_inFlight && !m_firing)
        detail::DescriptorWatcher::shared().arm(*this, eventsOf(m_readiness));
}

} // namespace foundation
