#include "platform/foundation/detail/PathWatcher.h"

#include <cerrno>
#include <cstdint>

#include <sys/inotify.h>
#include <unistd.h>

namespace foundation::detail {

namespace fs = std::filesystem;

std::shared_ptr<PathWatcher> PathWatcher::make(fs::path path, std::shared_ptr<DispatchQueue> queue,
    std::function<void()> changed)
{
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        return nullptr;
    auto watcher = std::make_shared<PathWatcher>(Private{}, std::move(path), queue, std::move(changed), inotify);
    if (watcher->watch()) {
        watcher->m_source = DispatchSource::makeReadSource(inotify, std::move(queue), [weak = std::weak_ptr(watcher)] {
            if (auto self = weak.lock())
                self->readEvents();
        });
        if (watcher->m_source)
            return watcher;
    }
    // The caller reads why in errno, which closing the watcher's descriptor must not change.
    const int error = errno;
    watcher.reset();
    errno = error;
    return nullptr;
}

PathWatcher::PathWatcher(Private, fs::path path, std::shared_ptr<DispatchQueue> queue, std::function<void()> changed,
    int inotify)
    : m_path(std::move(path)), m_queue(std::move(queue)), m_changed(std::move(changed)), m_inotify(inotify)
{
}

PathWatcher::~PathWatcher()
{
    if (m_source)
        m_source->cancel();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void PathWatcher::cancel()
{
    m_queue->assertCurrent();
    if (m_source)
        m_source->cancel();
    m_source.reset();
    m_changed = nullptr;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
}

bool PathWatcher::watch()
{
    // A watch the kernel already dropped (its folder went) refuses this; that is fine.
    if (m_watch >= 0)
        ::inotify_rm_watch(m_inotify, m_watch);
    m_watch = -1;
    fs::path below = m_path;
    for (fs::path folder = m_path.parent_path(); !folder.empty(); below = folder, folder = folder.parent_path()) {
        const bool own = below == m_path;
        // Above the path's folder only the making of the next folder down matters.
        std::uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_MOVED_TO;
        if (own)
            mask |= IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;
        m_watch = ::inotify_add_watch(m_inotify, folder.c_str(), mask);
        if (m_watch >= 0) {
            m_name = below.filename();
            m_atOwnFolder = own;
            return true;
        }
        if (folder == folder.parent_path())
            break;
    }
    return false;
}

void PathWatcher::readEvents()
{
    m_queue->assertCurrent();
    if (m_inotify < 0)
        return;
    bool changed = false;
    bool moveWatch = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            // Events were lost: anything may have happened.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            // The last words of a watch given up already.
            if (event->wd != m_watch)
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                moveWatch = changed = true;
                continue;
            }
            if (event->len > 0 && m_name == event->name) {
                changed = true;
                // A folder nearer the path was made: watch that one.
                moveWatch = moveWatch || !m_atOwnFolder;
            }
        }
    }
    // Nothing left to watch: the last look is the owner's.
    if (moveWatch && !watch() && m_source) {
        m_source->cancel();
        m_source.reset();
    }
    if (changed && m_changed) {
        // The owner may cancel us from its call.
        auto call = m_changed;
        call();
    }
}

} // namespace foundation::detail
