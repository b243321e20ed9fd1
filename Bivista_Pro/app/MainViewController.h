#pragma once
// The camera screen: the root screen of the program's one window and the owner of the capture
// engine for the life of the process. It makes the camera at construction (configured and started
// only once camera access is granted), shows the composed preview of both cameras full width at the
// top, turns the eleven gestures on the preview into layout, position, camera-order and zoom
// changes, and tells the user through an alert when access is denied or the cameras cannot be set
// up. Appearing starts the session and the device-motion updates; disappearing stops both.
//
// After the configuration the saved capture mode and back lens are restored; the lens shown and
// kept is the one the engine actually opened (a saved lens the device lacks or that fails to open
// leaves the wide lens, which is then saved).
//
// The controls around the preview (CameraScreenControls) are stacked and laid out once, when the
// view loads, inside the column of the phone's proportions (kColumnWidth; wider in a short window): the preview at the top, the record button at the bottom centre with the control rows
// beside it, the thumbnail, meter and microphone choice at the lower left of the preview and the
// teleprompter over its top. The interface stays in portrait; nine controls turn with the device
// instead (deviceOrientationDidChange). Main thread only, but for deviceOrientationDidChange, which
// may be called from any thread; the engine's answers come through the camera's face on the main
// queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Bivista_Pro/app/CameraScreenControls.h"
#include "Bivista_Pro/app/ZoomPanel.h"
#include "Bivista_Pro/engine/Camera.h"
#include "Bivista_Pro/engine/CaptureMode.h"
#include "Bivista_Pro/engine/EngineTypes.h"
#include "Bivista_Pro/engine/PipPosition.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/interface/UILayoutGuide.h"
#include "platform/uikit/interface/UIViewController.h"

namespace foundation {
class DispatchQueue;
class Timer;
}
namespace kykit {
class Tracker;
}
namespace uikit {
class UIGestureRecognizer;
}

namespace bivista {

class App;
class LayoutManager;
class LayoutPanel;
class MeteringModel;
class PipPositionPanel;
class ZoomPanel;
class MetalImageView;
class OrientationManager;

class MainViewController : public uikit::UIViewController, public ZoomPanelDelegate {
public:
    // Height over width of the preview.
    static constexpr double kScreenRatio = 1.78;
    // The phone's portrait screen, whose proportions the screen keeps in any window: it lays out
    // in a column as tall as the window and min(width, height × 390 / 844) wide, centred, with
    // black bands beside it.
    static constexpr double kColumnWidth = 390, kColumnHeight = 844;
    // The narrowest column whose two rows of controls fit beside the record button (two control
    // buttons and two gaps each); the column never narrows below it, and in a window shorter than
    // the phone's proportions it is wider than they would give.
    static constexpr double kMinimumColumnWidth =
        CameraScreenControls::recordButtonSize + 2 * (2 * CameraScreenControls::controlButtonSize + 2 * CameraScreenControls::controlRowSpacing);
    // Low enough that the window and its frame fit the work area of a 1024 × 600 screen, with every
    // control whole and apart (the preview then narrower than the column).
    static constexpr double kMinimumColumnHeight = 520;
    // The smallest window.
    static uikit::CGSize minimumWindowSize();
    // Where the column lies after the last layout pass, in the screen's view.
    uikit::CGRect columnFrame() const;

    // What the screen works with. The program uses the process's shared objects; tests hand in
    // their own. The orientation manager and the settings object must outlive the screen.
    struct Environment {
        std::shared_ptr<LayoutManager> layoutManager;
        OrientationManager* orientationManager = nullptr;
        App* app = nullptr;
        std::shared_ptr<kykit::Tracker> tracker; // the usage events of the gestures
    };
    static Environment sharedEnvironment();

    explicit MainViewController(Environment environment = sharedEnvironment());
    ~MainViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    // Once the stored lens is open and the preview shows pictures rendered after that, or once
    // the camera could not start (its alert shows instead).
    bool isReadyToBePictured() const override;
    uikit::UIInterfaceOrientationMask supportedInterfaceOrientations() const override
    {
        return uikit::UIInterfaceOrientationMask::portrait;
    }

    // Camera start.
    void handleCameraAuthorization(bool granted);
    void startCamera();
    void restoreCameraState();
    void showCameraPermissionDenied();
    void showConfigurationError(CameraError error);
    // Opens the application's settings page: the folder of the platform settings (platform.json).
    void openAppSettings();

    // Preview: every composed picture, on the main queue.
    void didUpdateCompositeFrame(const coreimage::CIImage& image);

    // Recording, photos and the volume keys (MainViewControllerRecording.cpp). The record button
    // ("toggleRecord:") and a volume key start and stop with usage events; the commands
    // ("startVideoRecording", "stopVideoRecording") do neither. The record button is locked for
    // 1.5 s after each start and stop; a volume key meanwhile takes a photo. With no output switched
    // on, a start or a photo is refused with an alert and nothing is tracked.
    void toggleRecord();
    // Tries every 0.2 s (platform clock), at most 21 times, until the camera is set up, then starts
    // once; a stop or the background ends the run.
    void startCameraRecordingWithRetries();
    // Whether the start was handed to the engine (set up, not recording, an output to save).
    bool startCameraRecording();
    void stopCameraRecording();
    void takePhoto();
    // (Re)subscribes to the system volume notification; its presses arrive on the main queue.
    void observeVolumeButton();
    void handleVolumeButton();
    // The photo's pictures (the first becomes the thumbnail) or the failure; main thread.
    void handlePhotoResult(const Camera::PhotoResult& result);
    // The 40-point thumbnail of the picture, made off the main thread, shown and stored.
    void updateLastTakenThumbnail(foundation::Data png);
    // "layout" and "layoutSwitch" of the usage events.
    foundation::Dictionary trackingParameters() const;
    // Reward points of a recording of that many seconds: 1 below 5, 2 below 30, 3 below 60, 4
    // below 120, else 5.
    static std::int64_t rewardPoints(double duration);
    // Minutes and seconds, zero-padded, the minutes counting on past 59: "00:07", "75:00".
    static std::string durationText(double seconds);
    static constexpr double kRetryInterval = 0.2;
    static constexpr int kRetryLimit = 20;
    static constexpr double kRecordButtonLock = 1.5;
    static constexpr double kFlashDuration = 0.25;
    static constexpr double kThumbnailSize = 40;
    // Whether the screen shows a recording (stop image, ticker).
    bool isRecordingShown() const { return m_recordingStart != 0; }
    // Where the thumbnails are made and stored (none before the first); tests drain it.
    const std::shared_ptr<foundation::DispatchQueue>& thumbnailQueue() const { return m_thumbnailQueue; }

    // Capture mode, layout and position (MainViewControllerLayout.cpp). Each control that changes
    // something gives one light haptic tap and sends one usage event; one that changes nothing
    // gives neither.
    // Shows the capture mode's title and its shutter (record or photo button), on a later turn of
    // the main queue, as the mode is then.
    void applyCaptureMode();
    // Video to photo and back; stored as "captureMode", sent as "changeCaptureMode".
    void toggleCaptureMode();
    // Shows the layout panel at the bottom of the screen until it asks to be dismissed.
    void tapLayout();
    // One-finger swipes: the next layout of the table ("changeLayout" with the "gesture").
    void changeLayout(SwipeDirection direction);
    // Two-finger swipes: the neighbouring cell, in every layout ("changePipPosition" with the
    // "gesture").
    void shiftPipPosition(SwipeDirection direction);
    // The double tap (its event says "gesture" "tap2") and the swap button exchange the cameras.
    void swapCameras();
    void tapSwitchLayout();
    // The position grid over the preview: placed at its first showing, hidden by a pick. A pick
    // sets the position ("changePipPosition"), once however often the grid was shown.
    void showPipPositionPanel();
    void hidePipPositionPanel();
    void selectPipPosition(PipPosition position);
    // Closes the layout or the zoom panel shown as its close button does (the same call, the same
    // event); false when neither shows or it is already sliding out. A click on the preview
    // beside the panel does this, and nothing else.
    bool closeShownPanel();
    // Esc closes the layout or the zoom panel as above, else hides the position grid as the grid
    // button would, choosing no position and sending no event.
    bool escapePressed() override;

    // Zoom, torch and microphone (MainViewControllerZoom.cpp). The lens and the torch are shown
    // (and the lens stored) as the engine left them once it has handled the change, not as asked.
    // A pinch scales the factor the last pinch ended at; a lens switch makes that 1 and the zoom
    // slider its own factor. The meter reads the front microphone 15 times a second: -80 dB and
    // below (or no active connection, as while muted) read 0, 0 dB reads 1.
    void zoomIn();
    void zoomOut();
    void showZoomPanel();
    void pinchZoom(uikit::UIGestureRecognizer& recognizer);
    void tapFlash();
    void tapMicrophone();
    void startMicMetering();
    void updateMicMetering();
    // The route name in the microphone label, as typed.
    void showMicrophoneRoute(const std::string& name);
    void didSelectLens(ZoomLens lens) override;
    void didChangeZoomFactor(double factor) override;
    void didTapClose() override;

    // Teleprompter (MainViewControllerTeleprompter.cpp): the script over the preview, from
    // "textPrompt". It is stored when editing ends, when the teleprompter is hidden, when the
    // program enters the background and when it quits. An edit that would make it longer than
    // kScriptLimit UTF-16 units is refused with a notice (a stored script already longer is kept).
    static constexpr std::size_t kScriptLimit = 100'000;
    // Scrolls one page on: the view's height less 40 points, no further than the text's end.
    void tapTextPromptScroll();
    void setTeleprompterShown(bool shown);
    void storeScript();

    // Events (MainViewControllerEvents.cpp): installs every observer, once, from viewDidLoad. In
    // the background (the machine asleep, the screen locked; not a minimised window) a recording stops and is saved, neither
    // ended in the tracker nor rewarded, and the volume keys and the rendering stop; back in the
    // foreground the rendering starts again, the volume keys 1.0 s later, and the audio session is
    // set up again. Posted errors are shown and recorded, and reward points may ask for a review,
    // on the main queue whoever posts them.
    void setupObservers();
    void didEnterBackground();
    void willEnterForeground();
    void pointsDidChange(const foundation::Notification& notification);
    void appHasError(const foundation::Notification& notification);
    static constexpr double kVolumeKeysDelayAfterForeground = 1.0;

    // Navigation (MainViewControllerNavigation.cpp). The settings button ("tapSettings:") presents
    // a new settings screen in a navigation controller at every tap; a tap on the last-taken
    // thumbnail ("openLastSavedMedia:") opens the photo library application, which on the desktop
    // shows the folder of the newest saved photo or movie. Each tap is sent as a usage event,
    // "tapSettings" and "tapLastSaved", also when nothing could be opened.
    static constexpr std::string_view kPhotoLibraryAddress = "photos-redirect://";
    void tapSettings();
    void openLastSavedMedia();
    // openLastSavedMedia with another address: one that makes no URL opens nothing.
    void openPhotoLibrary(std::string_view address);

    // Stacks and lays out the preview and the controls; once, from viewDidLoad.
    void buildInterface();
    // Turns the nine turning controls to the device's orientation over 0.2 s: by π upside down,
    // −π/2 in landscape right, +π/2 in landscape left, back upright otherwise. From any thread: the
    // orientation is read and the views are changed on a later turn of the main queue.
    void deviceOrientationDidChange();
    // Sets the teleprompter's text insets from the safe area for the device's upright orientation
    // (other orientations leave them).
    void updateSafeAreaLayout();
    static constexpr double kTurnDuration = 0.2;

    const CameraScreenControls& controls() const { return *m_controls; }
    // The hosted level meter (8 × 32 points) and its model, written with the microphone's level.
    const std::shared_ptr<uikit::UIView>& meteringView() const { return m_meteringView; }
    const std::shared_ptr<MeteringModel>& meteringModel() const { return m_meteringModel; }
    // The panels, made on first use and kept; none of them lies in the screen's hierarchy until it
    // is shown (the layout and zoom panels across the column, whatever the window's width). The layout panel's dismissal hides every panel of the shared presenter; the zoom
    // panel offers the device's back lenses.
    const std::shared_ptr<LayoutPanel>& layoutPanel();
    const std::shared_ptr<ZoomPanel>& zoomPanel();
    const std::shared_ptr<PipPositionPanel>& pipPositionPanel();

    const std::shared_ptr<Camera>& camera() const { return m_camera; }
    const std::shared_ptr<MetalImageView>& metalCompositeView() const { return m_metalCompositeView; }
    CaptureMode captureMode() const { return m_captureMode; }
    // The lens the zoom control shows, once the camera has started and the engine has answered.
    std::optional<ZoomLens> shownLens() const { return m_shownLens; }
    // Whether the torch control shows (the back camera has a torch), once the camera has started.
    std::optional<bool> torchControlShown() const { return m_torchControlShown; }
    // The zoom control's picture for a lens: "zoom-0.5x", "zoom-1x", "zoom-2x".
    static std::string_view zoomImageName(ZoomLens lens);

private:
    void setupCameraAndGestures();
    void attachGestures();
    // Each wires its own controls' actions; called once from viewDidLoad.
    void attachRecordingActions();
    void attachLayoutActions();
    void attachZoomActions();
    void attachTeleprompterActions();
    void attachNavigationActions();
    void layOutControls();
    std::shared_ptr<uikit::UILayoutGuide> m_column;
    static void requestTurn(std::weak_ptr<MainViewController*> handle);
    void applyTurn();

    Environment m_environment;
    const std::shared_ptr<MainViewController*> m_selfHandle = std::make_shared<MainViewController*>(this);
    std::shared_ptr<coreimage::CIContext> m_ciContext;
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<MetalImageView> m_metalCompositeView;
    std::unique_ptr<CameraScreenControls> m_controls;
    std::shared_ptr<uikit::UIView> m_meteringView;
    // The layout and zoom panels are presented in it: over the column, above every control.
    std::shared_ptr<uikit::UIView> m_panelHost;
    std::shared_ptr<MeteringModel> m_meteringModel;
    std::shared_ptr<LayoutPanel> m_layoutPanel;
    std::shared_ptr<ZoomPanel> m_zoomPanel;
    std::shared_ptr<PipPositionPanel> m_pipPositionPanel;
    foundation::ObserverToken m_orientationObserver;
    std::set<combine::AnyCancellable> m_cancellables;
    foundation::ObserverToken m_terminationObserver;
    CaptureMode m_captureMode = CaptureMode::video;
    double m_lastPinchToZoomFactor = 1.0;
    std::optional<ZoomLens> m_shownLens;
    std::optional<bool> m_torchControlShown;
    // The preview's count of rendered pictures when the stored lens had opened.
    std::optional<std::uint64_t> m_renderedWhenRestored;
    bool m_cameraUnavailable = false;

    // Recording and photos.
    void flashPreview();
    void startDurationTicker();
    void updateDurationLabel();
    // The controls as after a stop: ticker ended, start image, lock, thumbnail of the last picture.
    void showRecordingStopped();
    // Makes the thumbnail of the picture off the main thread, then shows and stores it.
    void requestThumbnail(std::function<std::optional<foundation::Data>()> picture);
    void endRetryRun();
    void lockRecordButton();
    bool hasOutputToSave();
    void showNoOutputAlert();
    void recordingEnded(std::uint64_t start);
    std::shared_ptr<MainViewController> strongSelf();
    bool m_isTryingToStartCameraRecording = false;
    std::shared_ptr<foundation::Timer> m_retryTimer;
    // The camera's number of the start the screen shows; 0 while idle.
    std::uint64_t m_recordingStart = 0;
    std::optional<double> m_tickingSeconds;
    double m_lastRecordedDuration = 0;
    std::shared_ptr<foundation::Timer> m_tickingTimer;
    std::uint64_t m_recordButtonLocks = 0;
    // Whether the photo under way was asked for during a recording: decided at the request.
    bool m_photoRequestedWhileRecording = false;
    // Thumbnails are made in order of request; one made for an older request is not shown.
    std::uint64_t m_thumbnailRequests = 0;
    std::shared_ptr<foundation::DispatchQueue> m_thumbnailQueue;
    std::optional<combine::AnyCancellable> m_volumeChangeObservation;
    std::shared_ptr<uikit::UIView> m_volumeView;

    // Capture mode, layout and position.
    combine::AnyCancellable m_pipSelection; // the one subscription to the grid's picks

    // Zoom, torch and microphone.
    void switchLens(ZoomLens lens);
    // One step along the device's lenses from `from` (the lens in use when none is given).
    void stepLens(int step, std::optional<ZoomLens> from = std::nullopt);
    void tapZoomButton();
    void lensDidChange(ZoomLens asked, ZoomLens opened);
    void showTorch(bool on);
    bool m_isTorchOn = false;
    std::optional<ZoomLens> m_lensBeforeTap; // before the zoom button's last tap
    combine::AnyCancellable m_meterLink; // stops the meter's display link with the screen

    // Teleprompter.
    class ScriptDelegate;
    std::shared_ptr<ScriptDelegate> m_scriptDelegate;
    foundation::ObserverToken m_scriptBackgroundObserver;
    foundation::ObserverToken m_scriptQuitObserver;

    // Events.
    std::vector<foundation::ObserverToken> m_observers;
    // Counts the moves to and from the background, so that a delayed step of an old move is void.
    std::uint64_t m_lifecycleMoves = 0;

    // Navigation.
};

} // namespace bivista
