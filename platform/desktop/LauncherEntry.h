#pragma once
// The count on the program's icon in the desktop's launcher or dock (the application's badge):
// the com.canonical.Unity.LauncherEntry Update signal on the session bus, which docks and task
// managers read (KDE Plasma, Dash to Dock, Plank, ...). A count above zero shows; zero or less
// hides it. The entry is named by the program's desktop file.
//
// Any thread; each update is sent on the entry's own serial queue, in order. Without a session
// bus nothing is sent and the reason is logged once (a desktop without one has no launcher to
// tell).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"

namespace desktop {

class LauncherEntry {
public:
    // `desktopFileId` as the desktop knows it: "com.vantrel.Bivista-Pro.desktop".
    explicit LauncherEntry(std::string desktopFileId);
    ~LauncherEntry();
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    void setCount(std::int64_t count);
    // Waits until the updates asked for so far are sent.
    void flush();

    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

private:
    void send(std::int64_t count); // on the queue

    const std::string m_uri;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
    bool m_toldNoBus = false; // queue only
};

} // namespace desktop
