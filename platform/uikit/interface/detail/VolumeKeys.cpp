/*
 * Turns the volume keys that reach a window into the system volume-change notification, posted on
 * the default center with the explicit-change reason. Every other key is left to the caller.
 */
#include "platform/uikit/interface/detail/VolumeKeys.h"

#include <string>

#include <QKeyEvent>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/interface/MPVolumeView.h"

namespace uikit::detail {

bool handleVolumeKey(const QKeyEvent& event)
{
    // Only the three volume keys go past this switch; any other key returns false so the window
    // handles it as usual.
    switch (event.key()) {
    case Qt::Key_VolumeUp:
    case Qt::Key_VolumeDown:
    case Qt::Key_VolumeMute: break;
    default: return false;
    }
    // A held key repeats; the phone's button is pressed once.
    if (event.isAutoRepeat())
        return true;
    foundation::NotificationCenter::defaultCenter().post(std::string(AVSystemControllerSystemVolumeDidChangeNotification), {},
        {{std::string(AVSystemControllerAudioVolumeChangeReasonNotificationParameter), std::string(AVSystemControllerExplicitVolumeChange)}});
    return true;
}

} // namespace uikit::detail
