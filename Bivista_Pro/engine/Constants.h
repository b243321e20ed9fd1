#pragma once
// The application-wide constants: the preference names, the analytics event names, the two
// colours of the camera screen, the four web addresses, the application's store identifier and
// support mail address, and the family applications the settings screen may promote. Names are plain values; colours and addresses are made once, at first use
// (thread-safe), and never change. The error notification's name lives in AppError.h.

#include <array>
#include <string_view>

#include "Kykit2/services/TrackerName.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIColor.h"

namespace bivista {

// The application's preference names (the key is the text).
namespace PreferenceName {
inline const kykit::UserDefaultsName captureMode{"captureMode"};
inline const kykit::UserDefaultsName layoutMode{"layoutMode"};
inline const kykit::UserDefaultsName switchLayout{"switchLayout"};
inline const kykit::UserDefaultsName lastTakenAssetData{"lastTakenAssetData"};
inline const kykit::UserDefaultsName saveComposite{"saveComposite"};
inline const kykit::UserDefaultsName saveBackCamera{"saveBackCamera"};
inline const kykit::UserDefaultsName saveFrontCamera{"saveFrontCamera"};
inline const kykit::UserDefaultsName mirrorFrontCameraInCompositeSaved{"mirrorFrontCameraInCompositeSaved"};
inline const kykit::UserDefaultsName lastUsedZoomLens{"lastUsedZoomLens"};
inline const kykit::UserDefaultsName lastUsedMicrophone{"lastUsedMicrophone"};
inline const kykit::UserDefaultsName enableStabilization{"enableStabilization"};
inline const kykit::UserDefaultsName pipPosition{"pipPosition"};
inline const kykit::UserDefaultsName enableTeleprompter{"enableTeleprompter"};
inline const kykit::UserDefaultsName textPrompt{"textPrompt"};
} // namespace PreferenceName

// The application's analytics event names, tracked when the user does the named thing.
namespace EventName {
inline const kykit::TrackerName changeCaptureMode{"changeCaptureMode"};
inline const kykit::TrackerName recordVideo{"recordVideo"};
inline const kykit::TrackerName takePhoto{"takePhoto"};
inline const kykit::TrackerName takePhotoWhileRecording{"takePhotoWhileRecording"};
inline const kykit::TrackerName tapSettings{"tapSettings"};
inline const kykit::TrackerName tapLastSaved{"tapLastSaved"};
inline const kykit::TrackerName quickZoom{"quickZoom"};
inline const kykit::TrackerName zoom{"zoom"};
inline const kykit::TrackerName tapTorch{"tapTorch"};
inline const kykit::TrackerName changeLayout{"changeLayout"};
inline const kykit::TrackerName switchLayoutAB{"switchLayoutAB"};
inline const kykit::TrackerName changePipPosition{"changePipPosition"};
inline const kykit::TrackerName saveComposite{"saveComposite"};
inline const kykit::TrackerName saveBackCamera{"saveBackCamera"};
inline const kykit::TrackerName saveFrontCamera{"saveFrontCamera"};
inline const kykit::TrackerName enableStabilization{"enableStabilization"};
inline const kykit::TrackerName mirrorFrontCameraInCompositeSaved{"mirrorFrontCameraInCompositeSaved"};
inline const kykit::TrackerName enableTeleprompter{"enableTeleprompter"};
} // namespace EventName

// Highlighted controls of the camera screen and its panels: the platform's system orange.
const uikit::UIColor& appAccent();
// The background of the recording-duration label: E43826.
const uikit::UIColor& recordingRed();

// The product's pages and the about screen's hidden image.
const foundation::URL& privacyPolicyURL();
const foundation::URL& termsOfUseURL();
const foundation::URL& guideURL();
const foundation::URL& easterEggImageURL();

// The application's own store identifier (its entry in the library's "apps" list), which the
// settings screen's share and review rows link to, and where its feedback mail goes.
inline constexpr std::string_view kAppStoreId = "1528364017";
inline constexpr std::string_view kSupportEmailAddress = "help@vantrel.com";

// The family applications (ids of the library's "apps" list) the settings screen may promote, in
// order of preference.
inline constexpr std::array<std::string_view, 5> kPromotedAppIds{"lumenote", "quillcam", "tidemark", "glyphly", "pebblebox"};

} // namespace bivista
