#pragma once
// The house tint colour: at first the tint of a freshly made plain view (the platform's default),
// then whatever the program sets. Made on first use; safe from any thread, though a first read
// makes a view and so belongs to the main thread.

#include "platform/uikit/UIColor.h"

namespace kykit {

class Styler {
public:
    static uikit::UIColor tintColor();
    static void setTintColor(uikit::UIColor color);
};

} // namespace kykit
