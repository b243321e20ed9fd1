#pragma once
// Watches what sits at one path (the socket file of a LocalLineServer, or the one a LocalLineClient
// waits for) and calls `changed` on a queue when it may have changed: made, removed, moved in or
// out, or its mode changed. The call does not say what changed: the owner looks at the path
// itself, so a call too many costs one look, and no change made after make() returns goes unseen.
// Other names in the folder are not reported.
//
// The folder may be missing, or be removed (or moved away) and made again: the nearest folder
// above it that exists is watched meanwhile, and the watch comes down again as each folder on the
// way is made. Each move of the watch is reported too, since whatever was made before the new
// watch took hold is for the owner to look at. (A folder further up that is moved away takes the
// watch with it unseen; a removal is seen, as the folders inside go first.)
//
// Lives on its queue: made, called and cancelled there. inotify's descriptor is watched by
// DispatchSource, the platform's one way to wait on a descriptor.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSource.h"

namespace foundation::detail {

class PathWatcher : public std::enable_shared_from_this<PathWatcher> {
public:
    // Null when nothing can be watched: no inotify instance is left to the user (errno says so),
    // or not even the root folder could be watched. `changed` should hold its owner weakly.
    static std::shared_ptr<PathWatcher> make(std::filesystem::path path, std::shared_ptr<DispatchQueue> queue,
        std::function<void()> changed);

    ~PathWatcher();
    PathWatcher(const PathWatcher&) = delete;
    PathWatcher& operator=(const PathWatcher&) = delete;

    // No call comes afterwards. Idempotent.
    void cancel();

private:
    struct Private {};

public:
    PathWatcher(Private, std::filesystem::path path, std::shared_ptr<DispatchQueue> queue, std::function<void()> changed,
        int inotify);

private:
    // Watches the path's folder, or the nearest folder above it that exists; false when none can be.
    bool watch();
    void readEvents();

    const std::filesystem::path m_path;
    const std::shared_ptr<DispatchQueue> m_queue;
    std::function<void()> m_changed;
    int m_inotify = -1;
    int m_watch = -1;
    // The name in the watched folder that leads to the path (the path's own name when the folder
    // watched is the path's own).
    std::string m_name;
    bool m_atOwnFolder = false;
    std::shared_ptr<DispatchSource> m_source;
};

} // namespace foundation::detail
