#pragma once
// The screen the program draws on. Its scale factor (pixels per point) is, in this order: the
// platform setting "screenScale" (BIVISTA_SCREENSCALE in the environment) when it is given; else
// the device pixel ratio of the program's window, which the interface layer reports once the
// window is shown; else 3, the scale the picture-in-picture margins were drawn for, so a program
// without a window (bivista-record) records movies that look the same on every machine. A given
// setting that is not a positive finite number counts as 3. Safe from any thread.

#include <atomic>

namespace foundation {
template <class T>
class NoDestructor;
} // namespace foundation

namespace uikit {

class UIScreen {
public:
    static UIScreen& main();

    // Pixels per point; the setting is read on every call.
    double scale() const;

    // The interface layer: the device pixel ratio of the window (0 forgets it).
    void setWindowScale(double scale) { m_windowScale.store(scale); }

private:
    friend class foundation::NoDestructor<UIScreen>;
    UIScreen() = default;
    std::atomic<double> m_windowScale{0};
};

} // namespace uikit
