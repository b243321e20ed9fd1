#pragma once
// Keeps the desktop's screen from dimming and locking while the program asks (the application's
// idle timer switched off): org.freedesktop.ScreenSaver's Inhibit on the session bus, and
// UnInhibit with its cookie once no longer asked. The inhibition lives on the process's session
// bus connection (BusConnection.h), which closes when the program dies, so a desktop that watches
// connections lets it go then.
//
// Any thread may ask and returns at once; the bus work runs on the session bus's queue in the
// order asked, and its state belongs to that queue. Asking for what already holds (or is being
// asked for) does nothing: two asks inhibit once, and a release asked before the screen saver
// answered lets go of the cookie as soon as it comes. Without a session bus or a screen-saver
// service the failure is logged with its reason and nothing else happens; the next ask tries
// again. Destroying the inhibitor lets go of a held inhibition first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/BusConnection.h"

namespace desktop {

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(std::string applicationName, std::string reason);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    void setInhibited(bool inhibited);
    // Waits until the bus work asked for so far is done and answered (tests).
    void flush();

private:
    struct State;
    const std::shared_ptr<State> m_state;
};

} // namespace desktop
