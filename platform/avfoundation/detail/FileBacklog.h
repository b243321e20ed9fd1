#pragma once
// A movie's bytes on their way into its file. The muxer hands each write here, at the offset where
// it belongs, and goes on at once; the movie's file thread ("MovieFile") writes them into the file
// in the order they came, each with pwrite at its offset. One thread a movie rather than one for
// all: it lives and ends with its movie (a process-wide one would be missing in a child forked
// after it started), a movie whose file waits on a slow disk holds up no other movie's, and a
// thread that waits for the disk costs nothing while the others work. So neither the encoder nor anything
// before it waits for the disk: a write into the page cache blocks while the kernel throttles a
// process that dirties pages faster than the disk takes them, or while the file system's journal is
// busy, for longer than the writer's queue of pictures lasts.
//
// The muxer marks where each whole fragment ends (`markWholeEnd`); once everything before a mark is
// in the file, that mark is the file's whole end (`wholeEnd`), where a failed movie is cut back to,
// and about once a second after such a mark the file is synced (on the "MovieSync" queue, one sync
// at a time, a sync under way skipping the next), so a sync only ever waits for data already
// written. `drain` waits until every byte handed over is in the file.
//
// What waits is bounded for all movies together (256 MiB): an append past the bound is refused,
// and the movie then fails as on a full disk. A write that fails (ENOSPC, EFBIG) stops the backlog:
// what still waits is dropped and every later append is refused with that error (`error`).
// `cutAtWholeEnd` drops what waits and cuts the file back to its whole end, at once when no write
// is under way, else as soon as the one under way returns; `drain` waits for that too.
//
// A kill loses what waits here (at most the bound, in practice the last fraction of a second): the
// file then ends inside a fragment or at one, as before, and the recovery cuts off a torn one.
//
// Threads: the writer's queue appends, marks, cuts and drains; the file thread writes; a mutex
// guards the chunks and the marks, and nothing is called out under it. The chunks are recycled, so
// once warm an append allocates nothing. The backlog writes through a duplicate of the descriptor
// and holds itself while it has work, so a muxer that goes without finishing leaves its bytes to
// be written.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/avfoundation/detail/WriterWaits.h"

namespace foundation {
class DispatchQueue;
}

namespace avfoundation::detail {

class FileBacklog : public std::enable_shared_from_this<FileBacklog> {
public:
    // A backlog into the file of `fd` (duplicated; the caller keeps its own), timing its writes into
    // `waits` when given; none when the descriptor cannot be duplicated.
    static std::shared_ptr<FileBacklog> create(int fd, std::shared_ptr<WriterWaits> waits);
    ~FileBacklog();
    FileBacklog(const FileBacklog&) = delete;
    FileBacklog& operator=(const FileBacklog&) = delete;

    enum class Appended { queued, overBound, failed };
    // Queues `size` bytes to be written at `offset`.
    Appended append(const std::uint8_t* data, std::size_t size, std::int64_t offset);
    // Everything appended so far ends a whole fragment (or the header) at `end`.
    void markWholeEnd(std::int64_t end);
    // The errno of the write that failed; 0 while none has.
    int error() const;
    // The end of the last whole fragment that is in the file; -1 before the first.
    std::int64_t wholeEnd() const;
    // Waits until everything appended is in the file, the backlog failed, or a cut is done.
    void drain();
    // Drops what waits, and cuts the file back to its whole end (see above). Gives the whole end
    // as it is now, -1 when nothing whole is in the file yet.
    std::int64_t cutAtWholeEnd();

    // Bytes waiting over all movies, and their bound.
    static std::size_t bytesWaiting();
    static std::size_t bound();

    // Tests replace the writes (nullptr: pwrite), the bound (0: the default), the sync and its
    // interval (nullptr: fdatasync once a second).
    using Write = ssize_t (*)(int fd, const void* data, std::size_t size, off_t offset);
    using Sync = void (*)(int fd);
    static void setWriteForTesting(Write write, std::size_t bound);
    static void setSyncForTesting(Sync sync, std::chrono::steady_clock::duration interval);

private:
    struct Chunk;
    class Syncer;
    FileBacklog(int fd, std::shared_ptr<WriterWaits> waits);
    // On the file thread: writes what waits, one batch a job, and posts itself again while more
    // does, so that the movies take turns.
    void run();
    // Under m_mutex: hands a chunk back, keeping a few for later appends.
    void recycle(Chunk* chunk);
    // Under m_mutex, with no write under way: truncates at the whole end.
    void cutNow();

    // Posts a job of run() for the file thread. Under m_mutex, with m_scheduled just set.
    void schedule();

    const int m_fd;
    const std::shared_ptr<WriterWaits> m_waits; // shared: the backlog may outlive its writer
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    std::shared_ptr<Syncer> m_syncer;
    std::chrono::steady_clock::time_point m_lastSync; // file thread

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_settled;
    Chunk* m_pending = nullptr; // oldest first
    Chunk* m_pendingTail = nullptr;
    Chunk* m_free = nullptr;
    std::size_t m_freeCount = 0;
    std::size_t m_pendingBytes = 0; // this movie's share of bytesWaiting(), taken or pending
    std::int64_t m_markedEnd = -1;
    std::int64_t m_wholeEnd = -1;
    int m_error = 0;
    bool m_scheduled = false; // a job of ours is posted or running
    bool m_cutWanted = false;
    bool m_cutDone = false;
    bool m_cutFailed = false;
    std::shared_ptr<FileBacklog> m_self; // while scheduled
};

} // namespace avfoundation::detail
