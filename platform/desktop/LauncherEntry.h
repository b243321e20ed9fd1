#pragma once
// The count on the program's icon in the desktop's launcher or dock (the application's badge):
// the com.canonical.Unity.LauncherEntry Update signal on the session bus, which docks and task
// managers read (KDE Plasma, Dash to Dock, Plank, ...). A count above zero shows; zero or less
// hides it. The entry is named by the program's desktop file.
//
// Any thread; each update is sent on the session bus's queue, in order, on the process's session
// bus connection (BusConnection.h), which the entry holds from its first update on. Without a
// session bus nothing is sent and the reason is logged once (a desktop without one has no launcher
// to tell); a later update asks for the bus again.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/BusConnection.h"

namespace desktop {

class LauncherEntry {
public:
    // `desktopFileId` as the desktop knows it: "com.vantrel.Bivista-Pro.desktop".
    explicit LauncherEntry(std::string desktopFileId);
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    void setCount(std::int64_t count);

    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

private:
    struct State;
    const std::shared_ptr<State> m_state;
};

} // namespace desktop
