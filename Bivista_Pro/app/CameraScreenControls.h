#pragma once
// The views around the camera screen's preview, made with their looks: the record and photo
// buttons with the capture-mode switch, the two rows of controls beside them, the settings and
// teleprompter-scroll buttons over those rows, the last-taken thumbnail, the microphone choice,
// the level meter's place, the recording-duration label and the teleprompter text. Making them
// places nothing: the screen stacks them and lays them out (MainViewController::buildInterface).
//
// Main thread only. The screen owns the set for its life; the views are shared with the hierarchy.

#include <array>
#include <memory>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UITextView.h"

namespace bivista {

class App;

struct CameraScreenControls {
    static constexpr double recordButtonSize = 64;
    static constexpr double controlImageInset = 12;
    static constexpr double controlButtonSize = 2 * controlImageInset + 40;
    // Between the buttons of a control row.
    static constexpr double controlRowSpacing = 4;
    static constexpr double smallButtonSize = 50;
    static constexpr double thumbnailSize = 40;
    // The duration label's red, E43826.
    static constexpr uikit::UIColor durationBackground{228.0 / 255, 56.0 / 255, 38.0 / 255, 1};

    // Every view with its look; the thumbnail shows the stored last-taken picture when there is one.
    explicit CameraScreenControls(const App& app);

    std::shared_ptr<uikit::UIButton> recordButton;
    std::shared_ptr<uikit::UIButton> takePhotoButton;
    std::shared_ptr<uikit::UIButton> miniTakePhotoButton;
    std::shared_ptr<uikit::UILabel> durationLabel;
    std::shared_ptr<uikit::UIButton> layoutButton;
    std::shared_ptr<uikit::UIButton> switchLayoutButton;
    std::shared_ptr<uikit::UIButton> settingsButton;
    std::shared_ptr<uikit::UIButton> flashButton;
    std::shared_ptr<uikit::UIButton> zoomButton;
    std::shared_ptr<uikit::UIView> leftBufferView;
    std::shared_ptr<uikit::UIView> rightBufferView;
    std::shared_ptr<uikit::UIStackView> leftControlsStack;
    std::shared_ptr<uikit::UIStackView> rightControlsStack;
    std::shared_ptr<uikit::UIButton> captureModeButton;
    std::shared_ptr<uikit::UIImageView> lastTakenImageView;
    std::shared_ptr<uikit::UIButton> microphoneButton;
    std::shared_ptr<uikit::UILabel> microphoneLabel;
    std::shared_ptr<uikit::UIStackView> microphoneStack;
    std::shared_ptr<uikit::UITextView> textPromptView;
    std::shared_ptr<uikit::UIButton> textPromptScrollButton;

    // The views that turn with the device, in the order they are turned; no other view turns.
    std::array<std::shared_ptr<uikit::UIView>, 9> turningViews() const;
};

} // namespace bivista
