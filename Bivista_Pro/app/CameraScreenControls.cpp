/*
 * Builds, and styles but does not place, every control of the camera screen. Helpers load pictures
 * from the main bundle and make three kinds of button: plain ones drawn in their own colours,
 * custom ones with a nearly clear touchable square, and a template-tinted microphone button. Two
 * horizontal rows group the layout and camera buttons, each with an empty buffer view. Only the
 * thumbnail and the teleprompter read the App, and only once, at construction, so later changes
 * must be applied by the screen.
 */
#include "Bivista_Pro/app/CameraScreenControls.h"

#include <string_view>
#include <utility>

#include "Bivista_Pro/engine/App.h"
#include "Kykit2/interface/ViewExtensions.h"
#include "platform/foundation/Bundle.h"

namespace bivista {

namespace {

using uikit::UIButton;
using uikit::UIButtonType;
using uikit::UIControlState;
using uikit::UIEdgeInsets;

constexpr uikit::UIColor kWhite{1, 1, 1, 1};
// The program's tint: the platform's orange.
constexpr uikit::UIColor kAppTint{1, 149.0 / 255, 0, 1};

// May return null for a missing picture; callers either check or pass the null on to the button.
std::shared_ptr<const uikit::UIImage> image(std::string_view name)
{
    return uikit::UIImage::named(name, *foundation::Bundle::main());
}

// A plain button with its picture in its own colours (the record button's red disc), not the tint.
std::shared_ptr<UIButton> plainButton(std::string_view imageName, UIEdgeInsets insets = {})
{
    // alwaysOriginal keeps the picture's own colours, so the system button's tint does not repaint
    // it. With no picture the button keeps no image but is still returned.
    auto button = UIButton::make(UIButtonType::system);
    if (auto picture = image(imageName))
        button->setImage(picture->withRenderingMode(uikit::UIImage::RenderingMode::alwaysOriginal), UIControlState::normal);
    button->setImageEdgeInsets(insets);
    return button;
}

// A custom button over the nearly clear background, so its whole square takes touches.
std::shared_ptr<UIButton> controlButton(std::string_view imageName, double inset)
{
    // The inset shrinks the picture inside the button. With controlImageInset 12 on a
    // controlButtonSize square (2 × 12 + 40 = 64), the picture gets 40 points.
    auto button = UIButton::make(UIButtonType::custom);
    button->setImage(image(imageName), UIControlState::normal);
    button->setImageEdgeInsets(UIEdgeInsets::all(inset));
    kykit::setTouchableBackground(*button);
    return button;
}

// An empty spacer. Each row holds one, the left row last and the right row first, so the two rows
// mirror each other.
std::shared_ptr<uikit::UIView> bufferView()
{
    return uikit::UIView::make();
}

std::shared_ptr<uikit::UIStackView> controlRow(std::vector<std::shared_ptr<uikit::UIView>> views, double spacing)
{
    // equalSpacing with centre alignment, so the spacing argument is the least gap between
    // neighbours, not a fixed one.
    return kykit::makeStackView(std::move(views), uikit::NSLayoutConstraintAxis::horizontal, uikit::UIStackView::Alignment::center,
        uikit::UIStackView::Distribution::equalSpacing, spacing);
}

} // namespace

CameraScreenControls::CameraScreenControls(const App& app)
{
    recordButton = plainButton("video-start-record");
    // Keeps the red disc unchanged while the button is disabled instead of letting the platform
    // dim it.
    recordButton->setAdjustsImageWhenDisabled(false);
    takePhotoButton = plainButton("photo-snap");
    // The same picture as takePhotoButton, 4 points in on every side and hidden until the screen
    // shows it.
    miniTakePhotoButton = plainButton("photo-snap", UIEdgeInsets::all(4));
    miniTakePhotoButton->setHidden(true);

    durationLabel = uikit::UILabel::make();
    durationLabel->setFont(uikit::UIFont::monospacedDigitSystemFont(16, uikit::UIFont::Weight::light));
    durationLabel->setTextAlignment(uikit::NSTextAlignment::center);
    durationLabel->setTextColor(kWhite);
    durationLabel->setBackgroundColor(durationBackground);
    durationLabel->layer().setCornerRadius(3);
    // Needed so the red background is clipped to the 3-point rounded corners.
    durationLabel->layer().setMasksToBounds(true);
    durationLabel->setHidden(true);

    layoutButton = controlButton("layout-pip-square", controlImageInset);
    switchLayoutButton = controlButton("switch-layout", controlImageInset);
    // An inset of 8 instead of 12 gives the settings picture 4 more points on each side than the
    // other control buttons.
    settingsButton = controlButton("settings", 8);
    flashButton = controlButton("torch-off", controlImageInset);
    zoomButton = controlButton("zoom-1x", controlImageInset);
    leftBufferView = bufferView();
    rightBufferView = bufferView();
    leftControlsStack = controlRow({switchLayoutButton, layoutButton, leftBufferView}, controlRowSpacing);
    rightControlsStack = controlRow({rightBufferView, zoomButton, flashButton}, controlRowSpacing);

    captureModeButton = UIButton::make(UIButtonType::custom);
    captureModeButton->setTitleColor(kAppTint, UIControlState::normal);
    kykit::setTouchableBackground(*captureModeButton);

    lastTakenImageView = uikit::UIImageView::make();
    lastTakenImageView->setContentMode(uikit::UIViewContentMode::scaleAspectFill);
    lastTakenImageView->setTintColor(kWhite);
    lastTakenImageView->layer().setCornerRadius(2);
    lastTakenImageView->layer().setMasksToBounds(true);
    // A 1-point white border with a 2-point corner radius, clipped like the duration label.
    lastTakenImageView->layer().setBorderWidth(1);
    lastTakenImageView->layer().setBorderColor(kWhite);
    // Image views take no touches by default, so this is what lets taps on the thumbnail through.
    lastTakenImageView->setUserInteractionEnabled(true);
    std::shared_ptr<const uikit::UIImage> lastTaken;
    // The thumbnail stays empty and hidden both when nothing is stored and when the stored bytes
    // do not decode as a PNG.
    if (auto data = app.lastTakenAssetData())
        lastTaken = uikit::UIImage::fromPNG(*data);
    lastTakenImageView->setImage(lastTaken);
    lastTakenImageView->setHidden(!lastTaken);

    microphoneButton = UIButton::make(UIButtonType::custom);
    if (auto microphone = image("microphone"))
        microphoneButton->setImage(microphone->withRenderingMode(uikit::UIImage::RenderingMode::alwaysTemplate), UIControlState::normal);
    microphoneButton->setTintColor(kWhite);
    microphoneButton->setImageEdgeInsets(UIEdgeInsets::all(4));
    microphoneButton->layer().setOpacity(0.8);
    // A long route name is cut short, never the picture beside it.
    microphoneButton->setContentCompressionResistancePriority(751, uikit::NSLayoutConstraintAxis::horizontal);
    microphoneLabel = uikit::UILabel::make();
    microphoneLabel->setFont(uikit::UIFont::preferredFont(uikit::UIFont::TextStyle::footnote));
    microphoneLabel->setTextColor(kWhite);
    microphoneLabel->layer().setOpacity(0.8);
    microphoneStack = controlRow({microphoneButton, microphoneLabel}, 0);
    microphoneStack->setUserInteractionEnabled(true);

    textPromptView = uikit::UITextView::make();
    // 40% black behind the text, so it stays readable over the preview.
    textPromptView->setBackgroundColor({0, 0, 0, 0.4});
    textPromptView->setTextColor(kWhite);
    textPromptView->setTextAlignment(uikit::NSTextAlignment::center);
    textPromptView->setFont(uikit::UIFont::preferredFont(uikit::UIFont::TextStyle::body));
    textPromptView->setText(app.textPrompt());
    // The text view keeps its own insets as set, with no automatic shift for safe areas or scroll
    // indicators.
    textPromptView->setContentInsetAdjustmentBehavior(uikit::UIScrollViewContentInsetAdjustmentBehavior::never);
    textPromptView->setAutomaticallyAdjustsScrollIndicatorInsets(false);
    textPromptScrollButton = controlButton("text-scroll", controlImageInset);
    // As the setting stands now; the screen follows its later changes.
    textPromptView->setHidden(!app.enableTeleprompter());
    textPromptScrollButton->setHidden(!app.enableTeleprompter());
}

std::array<std::shared_ptr<uikit::UIView>, 9> CameraScreenControls::turningViews() const
{
    // The stacks, the record and photo buttons, the capture-mode button and the microphone label
    // are not listed, so they never turn. The array size must change with any entry added here.
    return {durationLabel, settingsButton, flashButton, zoomButton, lastTakenImageView, switchLayoutButton, microphoneButton,
        textPromptView, textPromptScrollButton};
}

} // namespace bivista
