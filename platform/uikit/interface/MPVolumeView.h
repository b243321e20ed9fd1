#pragma once
// The system's volume control, and the notification that tells the program a volume key was
// pressed.
//
// On the phone a volume view in the hierarchy keeps the system's volume indicator away while the
// program is in front, which is why screens place one out of sight. The desktop's volume
// indicator and the volume itself belong to the desktop, so here the view only takes its place in
// the hierarchy: it draws nothing and changes nothing.
//
// The volume-up, volume-down and mute keys that reach a window of the program (a desktop that
// grabs them for itself keeps them) post AVSystemController_SystemVolumeDidChangeNotification on
// the default notification centre, on the main thread, with the reason ExplicitVolumeChange under
// AVSystemController_AudioVolumeChangeReasonNotificationParameter: one post per press, none for
// the repeats of a held key. The volume does not change. Main thread only.

#include <memory>
#include <string_view>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

inline constexpr std::string_view AVSystemControllerSystemVolumeDidChangeNotification =
    "AVSystemController_SystemVolumeDidChangeNotification";
inline constexpr std::string_view AVSystemControllerAudioVolumeChangeReasonNotificationParameter =
    "AVSystemController_AudioVolumeChangeReasonNotificationParameter";
inline constexpr std::string_view AVSystemControllerExplicitVolumeChange = "ExplicitVolumeChange";

class MPVolumeView : public UIView {
public:
    static std::shared_ptr<MPVolumeView> make(CGRect frame = {});
    MPVolumeView(Private, CGRect frame) : UIView(Private{}, frame) {}
};

} // namespace uikit
