#pragma once
// Test helpers for the interface: the one QApplication of the test process (offscreen, as the test
// main sets QT_QPA_PLATFORM), and a pump that runs Qt's events and the main run loop together until
// both are quiet, so that a test drives windows with QTest and time with ManualRunLoop and never
// waits for real time.

namespace testing_support {

// Makes the QApplication on first use (main thread).
void ensureQtApplication();

// Delivers Qt's posted and pending events and runs the main run loop (with what is due on a
// manual clock), round after round, until a round runs nothing.
void pumpEvents();

} // namespace testing_support
