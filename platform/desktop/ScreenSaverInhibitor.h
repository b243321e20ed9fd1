#pragma once
// Keeps the desktop's screen from dimming and locking while the program asks (the application's
// idle timer switched off): org.freedesktop.ScreenSaver's Inhibit on the session bus, and
// UnInhibit with its cookie once no longer asked. The inhibition lives on a bus connection of its
// own, opened for it and closed after it, so a desktop that watches connections lets it go if the
// program dies.
//
// Any thread may ask; the bus work runs on the inhibitor's own serial queue in the order asked,
// and asking for what already holds does nothing (two asks inhibit once). Without a session bus
// or a screen-saver service the failure is logged with its reason and nothing else happens; the
// next ask tries again. Destroying the inhibitor lets go of a held inhibition first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"

struct sd_bus;

namespace desktop {

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(std::string applicationName, std::string reason);
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    void setInhibited(bool inhibited);
    // Waits until the bus work asked for so far is done.
    void flush();

private:
    // On the queue.
    void inhibit();
    void release();

    const std::string m_applicationName;
    const std::string m_reason;
    std::shared_ptr<foundation::DispatchQueue> m_queue;
    sd_bus* m_bus = nullptr;
    std::optional<std::uint32_t> m_cookie;
};

} // namespace desktop
