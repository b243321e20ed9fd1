#pragma once
// Inside the interface layer only: a volume key that reached a window becomes the system's volume
// notification (MPVolumeView.h). Main thread only.

class QKeyEvent;

namespace uikit::detail {

// True when the key was a volume key (taken, posted or not).
bool handleVolumeKey(const QKeyEvent& event);

} // namespace uikit::detail
