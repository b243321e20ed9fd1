#pragma once
// Inside the interface layer only: turns the main run loop inside Qt's event loop. Every wake-up
// of the main run loop (a block handed to it from any thread) posts one event to an object on the
// main thread, unless one is already on its way, and that event runs the blocks waiting on the
// loop (RunLoop::runPending); blocks they hand over bring the next event. Timers and delays stay
// on the foundation clock: a due timer hands its tick to the run loop, which wakes Qt the same
// way, so no Qt timer is involved and tests drive time with ManualRunLoop.
//
// Install on the main thread once the QApplication exists; uninstall before it goes. Installing
// twice keeps one driver.

namespace uikit::detail {

class MainLoopDriver {
public:
    static void install();
    static void uninstall();
};

} // namespace uikit::detail
