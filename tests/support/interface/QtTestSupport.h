#pragma once
// Test helpers for the interface: the one QApplication of the test process (offscreen, as the test
// main sets QT_QPA_PLATFORM), and a pump that runs Qt's events and the main run loop together until
// both are quiet, so that a test drives windows with QTest and time with ManualRunLoop and never
// waits for real time. And the one place screenshots are written, for a person to look at.

#include <functional>
#include <string>

namespace uikit {
class UIImage;
}

namespace testing_support {

// Makes the QApplication on first use (main thread): offscreen, or on the X server `x11Display`
// names (":5") for the tests that need a real display and its window manager.
void ensureQtApplication(const std::string& x11Display = {});

// Delivers Qt's posted and pending events and runs the main run loop (with what is due on a
// manual clock), round after round, until a round runs nothing.
void pumpEvents();

// For real-time tests only: runs the main thread's loop as the program does (Qt's events and the
// main run loop, about once a millisecond) for at most `seconds` of the real clock, or until
// `until` holds; answers whether it held.
bool runFor(double seconds, const std::function<bool()>& until = {});

// Writes the picture as PNG to <build tree>/screenshots/<name> (the folder beside bin/, made when
// missing), or into $BIVISTA_SHOTS_DIR when that is set, and prints "screenshot: <path>". A
// picture that cannot be encoded or written fails the calling test (it goes on).
void saveScreenshot(const uikit::UIImage& picture, const std::string& name);
// Where saveScreenshot puts a picture of that name (the folder made); empty, with the test failed,
// when there is no such place.
std::string screenshotPath(const std::string& name);

} // namespace testing_support
