#include "platform/avfoundation/detail/FileBacklog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"

namespace avfoundation::detail {

namespace {

// A chunk holds several of the muxer's writes (64 KiB each at most) that follow one another in
// the file, so the file thread makes one system call where the muxer made four.
constexpr std::size_t kChunkSize = 256 * 1024;
// Chunks kept for later appends, a movie: a fragment or two of a recording's movies.
constexpr std::size_t kKeptChunks = 8;
// What may wait for the disk over all movies: a minute of a recording's three movies at their
// 10 Mbit/s, far more than a disk that keeps up on average ever holds back.
constexpr std::size_t kDefaultBound = std::size_t(256) << 20;
// Past this much waiting without a fragment's end the file thread is woken all the same.
constexpr std::size_t kWakeAfter = 4 * kChunkSize;

std::atomic<std::size_t> g_bytesWaiting{0};
std::atomic<std::size_t> g_bound{kDefaultBound};

ssize_t writeToDisk(int fd, const void* data, std::size_t size, off_t offset) { return ::pwrite(fd, data, size, offset); }
void syncToDisk(int fd) { ::fdatasync(fd); }

constexpr std::chrono::steady_clock::duration kSyncInterval = std::chrono::seconds(1);

std::atomic<FileBacklog::Write> g_write{&writeToDisk};
std::atomic<FileBacklog::Sync> g_sync{&syncToDisk};
std::atomic<std::chrono::steady_clock::duration::rep> g_syncInterval{kSyncInterval.count()};

// Every movie's syncs, one at a time: they wait for the disk, and the disk is one. Never
// destroyed, so that a writer finishing while the process exits still finds it.
const std::shared_ptr<foundation::DispatchQueue>& syncQueue()
{
    static const foundation::NoDestructor<std::shared_ptr<foundation::DispatchQueue>> queue(foundation::DispatchQueue::create("MovieSync"));
    return *queue;
}

} // namespace

struct FileBacklog::Chunk {
    std::unique_ptr<std::uint8_t[]> data = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
    std::int64_t offset = 0;
    std::size_t size = 0;
    Chunk* next = nullptr;
};

// Syncs one movie's file off the file thread, at most one sync at a time: a sync waits for
// everything written before it, and a slow disk (a virtual one shared with others, a memory card)
// can take a second or more. While a sync is under way the next ones are skipped, so a disk that
// cannot keep up is not sent a pile of them. The sync holds a duplicate of the descriptor, so it
// may outlast the movie, and holds itself while it runs; its job carries a plain pointer, so
// posting it allocates nothing.
class FileBacklog::Syncer : public std::enable_shared_from_this<Syncer> {
public:
    // Starts a sync of `fd`'s file unless one is under way; false when none was started.
    bool start(int fd)
    {
        if (m_busy.exchange(true))
            return false;
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0) {
            m_busy.store(false);
            return false;
        }
        m_self = shared_from_this();
        Syncer* syncer = this;
        if (syncQueue()->async([syncer] { syncer->run(); }))
            return true;
        ::close(m_fd);
        auto self = std::move(m_self);
        m_busy.store(false);
        return false;
    }

private:
    // On the sync queue. Everything but m_busy belongs to whichever side holds m_busy.
    void run()
    {
        g_sync.load()(m_fd);
        ::close(m_fd);
        m_fd = -1;
        auto self = std::move(m_self);
        m_busy.store(false);
    }

    std::atomic<bool> m_busy{false};
    int m_fd = -1;
    std::shared_ptr<Syncer> m_self;
};

void FileBacklog::setWriteForTesting(Write write, std::size_t bound)
{
    g_write.store(write ? write : &writeToDisk);
    g_bound.store(bound ? bound : kDefaultBound);
}

void FileBacklog::setSyncForTesting(Sync sync, std::chrono::steady_clock::duration interval)
{
    g_sync.store(sync ? sync : &syncToDisk);
    g_syncInterval.store((sync ? interval : kSyncInterval).count());
}

std::size_t FileBacklog::bytesWaiting()
{
    return g_bytesWaiting.load();
}

std::size_t FileBacklog::bound()
{
    return g_bound.load();
}

std::shared_ptr<FileBacklog> FileBacklog::create(int fd, std::shared_ptr<WriterWaits> waits)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    return std::shared_ptr<FileBacklog>(new FileBacklog(own, std::move(waits)));
}

FileBacklog::FileBacklog(int fd, std::shared_ptr<WriterWaits> waits)
    : m_fd(fd)
    , m_waits(std::move(waits))
    // At the writers' own priority: it writes what they made.
    , m_queue(foundation::DispatchQueue::create("MovieFile", foundation::QualityOfService::default_))
    , m_syncer(std::make_shared<Syncer>())
    , m_lastSync(std::chrono::steady_clock::now())
{
}

void FileBacklog::schedule()
{
    m_self = shared_from_this();
    // The job carries a plain pointer, small enough for the queue to keep without a heap copy;
    // the backlog holds itself until its last job is done.
    FileBacklog* backlog = this;
    m_queue->async([backlog] { backlog->run(); });
}

FileBacklog::~FileBacklog()
{
    // No job is under way (one holds the backlog): what is still here was never to be written.
    for (Chunk* list : {m_pending, m_free}) {
        while (list)
            delete std::exchange(list, list->next);
    }
    g_bytesWaiting.fetch_sub(m_pendingBytes);
    ::close(m_fd);
}

void FileBacklog::recycle(Chunk* chunk)
{
    m_pendingBytes -= kChunkSize;
    g_bytesWaiting.fetch_sub(kChunkSize);
    if (m_freeCount >= kKeptChunks) {
        delete chunk;
        return;
    }
    chunk->next = std::exchange(m_free, chunk);
    ++m_freeCount;
}

FileBacklog::Appended FileBacklog::append(const std::uint8_t* data, std::size_t size, std::int64_t offset)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_error != 0 || m_cutWanted)
            return Appended::failed;
        while (size > 0) {
            Chunk* tail = m_pendingTail;
            if (!tail || tail->size == kChunkSize || tail->offset + std::int64_t(tail->size) != offset) {
                if (g_bytesWaiting.fetch_add(kChunkSize) + kChunkSize > g_bound.load()) {
                    g_bytesWaiting.fetch_sub(kChunkSize);
                    return Appended::overBound;
                }
                m_pendingBytes += kChunkSize;
                if (m_free) {
                    tail = std::exchange(m_free, m_free->next);
                    --m_freeCount;
                } else {
                    tail = new Chunk;
                }
                tail->offset = offset;
                tail->size = 0;
                tail->next = nullptr;
                (m_pendingTail ? m_pendingTail->next : m_pending) = tail;
                m_pendingTail = tail;
            }
            const std::size_t n = std::min(size, kChunkSize - tail->size);
            std::memcpy(tail->data.get() + tail->size, data, n);
            tail->size += n;
            data += n;
            size -= n;
            offset += std::int64_t(n);
        }
        if (m_waits && std::int64_t(m_pendingBytes) > m_waits->backlogPeak.load(std::memory_order_relaxed))
            m_waits->backlogPeak.store(std::int64_t(m_pendingBytes), std::memory_order_relaxed);
        if (!m_scheduled && m_pendingBytes >= kWakeAfter) {
            m_scheduled = true;
            schedule();
        }
    }
    return Appended::queued;
}

void FileBacklog::markWholeEnd(std::int64_t end)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_error != 0 || m_cutWanted)
            return;
        m_markedEnd = end;
        if (!m_pending) {
            // Everything before the mark is in the file, or in the batch being written, whose end
            // takes the latest mark.
            if (!m_scheduled)
                m_wholeEnd = std::max(m_wholeEnd, end);
            return;
        }
        if (!m_scheduled) {
            m_scheduled = true;
            schedule();
        }
    }
}

int FileBacklog::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::int64_t FileBacklog::wholeEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_wholeEnd;
}

void FileBacklog::run()
{
    Chunk* batch = nullptr;
    std::int64_t markAtTake = -1;
    {
        std::lock_guard lock(m_mutex);
        batch = std::exchange(m_pending, nullptr);
        m_pendingTail = nullptr;
        markAtTake = m_markedEnd;
    }
    int error = 0;
    for (Chunk* chunk = batch; chunk && error == 0; chunk = chunk->next) {
        const std::uint8_t* data = chunk->data.get();
        std::size_t left = chunk->size;
        std::int64_t offset = chunk->offset;
        while (left > 0) {
            const auto started = std::chrono::steady_clock::now();
            const ssize_t n = g_write.load()(m_fd, data, left, off_t(offset));
            const int written = n < 0 ? errno : 0;
            if (m_waits)
                m_waits->fileWrite.note(std::chrono::steady_clock::now() - started, m_waits->now());
            if (n < 0 && written == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? written : EIO;
                break;
            }
            data += n;
            left -= std::size_t(n);
            offset += n;
        }
    }
    bool advanced = false;
    bool again = false;
    std::shared_ptr<FileBacklog> self; // let go of last: it may end the backlog
    {
        std::lock_guard lock(m_mutex);
        while (batch)
            recycle(std::exchange(batch, batch->next));
        if (error != 0 && m_error == 0)
            m_error = error;
        if (m_error != 0) {
            // The file has a gap from here on: nothing after it is written.
            while (m_pending)
                recycle(std::exchange(m_pending, m_pending->next));
            m_pendingTail = nullptr;
        } else {
            // With nothing appended since the batch was taken, everything before the latest mark
            // is in the file; after a cut, what was appended since was dropped.
            const std::int64_t whole = m_pending || m_cutWanted ? markAtTake : m_markedEnd;
            advanced = whole > m_wholeEnd;
            m_wholeEnd = std::max(m_wholeEnd, whole);
        }
        if (m_cutWanted)
            cutNow();
        again = m_pending != nullptr;
        if (!again) {
            m_scheduled = false;
            self = std::move(m_self);
        }
        m_settled.notify_all();
    }
    const auto now = std::chrono::steady_clock::now();
    if (advanced && now - m_lastSync >= std::chrono::steady_clock::duration(g_syncInterval.load()) && m_syncer->start(m_fd))
        m_lastSync = now;
    if (again) {
        FileBacklog* backlog = this;
        m_queue->async([backlog] { backlog->run(); });
    }
}

void FileBacklog::drain()
{
    std::unique_lock lock(m_mutex);
    if (m_pending && !m_scheduled && m_error == 0 && !m_cutWanted) {
        m_scheduled = true;
        schedule();
    }
    m_settled.wait(lock, [this] { return !m_scheduled; });
}

std::int64_t FileBacklog::cutAtWholeEnd()
{
    std::lock_guard lock(m_mutex);
    m_cutWanted = true;
    while (m_pending)
        recycle(std::exchange(m_pending, m_pending->next));
    m_pendingTail = nullptr;
    const std::int64_t whole = m_wholeEnd;
    if (!m_scheduled) {
        cutNow();
        if (m_cutFailed)
            return -1;
    }
    return whole;
}

void FileBacklog::cutNow()
{
    if (m_cutDone)
        return;
    m_cutDone = true;
    if (m_wholeEnd < 0)
        return;
    // A failed write may have left part of a fragment after the last whole one, and a cut while
    // writing may have left part of one: what follows the last whole fragment is cut off, so the
    // movie plays to its end.
    if (::ftruncate(m_fd, off_t(m_wholeEnd)) != 0) {
        m_cutFailed = true;
        return;
    }
    ::fdatasync(m_fd);
}

} // namespace avfoundation::detail
