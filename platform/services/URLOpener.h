#pragma once
// Opening a URL in the program that handles it: the application object's "open" service. On the
// desktop the URL goes to xdg-open, started directly (no shell), with the URL as its single
// argument and the default signal dispositions (see foundation::ProcessSignals); the answer is
// whether that program could be started, and does not wait for it. A handler that cannot be
// started is logged (category "Platform") and answered false; one that ends with a failure status
// or by a signal is logged when it ends, and the caller who asked to hear of its end (an Ending)
// hears why, in words for a person (xdg-open's documented statuses: 2, what it was to open does not
// exist; 3, no program for it was found; 4, that program failed).
//
// Each handler started is watched until it ends through a process descriptor (pidfd) on the
// readiness source, on a queue of the opener's own ("URLOpener", made with the first handler), and
// reaped there: no thread waits for a handler, and none is left a zombie.
//
// Tests put an opener of their own in place with setOpener, so nothing leaves the process.
//
// Safe from any thread; the opener in force is swapped under a lock and called without it.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

namespace foundation {
template <class T>
class NoDestructor;
} // namespace foundation

namespace services {

namespace detail {
class HandlerReaper;
} // namespace detail

class URLOpener {
public:
    // How a handler that started ended: well, or why not (domain kErrorDomain, code the exit
    // status or the signal, the description a reason for a person). Called once, on the opener's
    // queue, when the end is known; never for a handler that did not start, nor for one whose
    // end cannot be watched (logged).
    using Ending = std::function<void(const std::expected<void, foundation::NSError>&)>;
    // An opener in place of the desktop's: true when the URL was handed over; it calls the ending
    // (when there is one, from any thread) once the handler it started has ended.
    using Opener = std::function<bool(const foundation::URL&, Ending)>;

    static constexpr const char* kErrorDomain = "URLOpener";

    static URLOpener& shared();

    // Hands the URL to the handler; true when it was handed over. `ending`, when given, hears how
    // the handler started for it ended (see Ending).
    bool open(const foundation::URL& url, Ending ending = {}) const;
    // Replaces the desktop's opener (null restores it).
    void setOpener(Opener opener);

private:
    friend class foundation::NoDestructor<URLOpener>;
    URLOpener() = default;
    // The desktop's own: starts xdg-open with the URL and leaves it to the reaper.
    bool openWithDesktop(const foundation::URL& url, Ending ending) const;

    mutable std::mutex m_mutex;
    Opener m_opener;
    mutable std::shared_ptr<detail::HandlerReaper> m_reaper; // made with the first handler
};

} // namespace services
