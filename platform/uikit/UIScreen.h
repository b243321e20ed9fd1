#pragma once
// The screen the program draws on. There is no phone screen behind this layer, so the scale
// factor (pixels per point) is a plain platform setting, "screenScale" (BIVISTA_SCREENSCALE in the
// environment), with the default 3: the scale the picture-in-picture margins were drawn for, so
// recorded movies look the same on every machine. A value that is not a positive finite number
// gives the default. Stateless; safe from any thread.

namespace uikit {

class UIScreen {
public:
    static UIScreen& main();

    // Pixels per point; read from the platform settings on every call.
    double scale() const;

private:
    UIScreen() = default;
};

} // namespace uikit
