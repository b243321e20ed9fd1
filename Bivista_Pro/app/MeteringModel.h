#pragma once
// The microphone level the camera screen shows: `percentage` from 0 (silence) to 1, written on the
// main thread 15 times a second while the camera runs, 0 at creation. Every write is announced
// through objectWillChange before it is stored (an equal value too), so a meter that observes the
// model redraws on each. Main thread only; shared by pointer.

#include "platform/combine/ObservableObject.h"
#include "platform/combine/Published.h"

namespace bivista {

class MeteringModel : public combine::ObservableObject {
public:
    MeteringModel() { announce(percentage); }
    combine::Published<float> percentage{0};
};

} // namespace bivista
