#include "Bivista_Pro/app/MainViewController.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Bivista_Pro/app/MeteringModel.h"
#include "Bivista_Pro/app/ZoomPanel.h"
#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Camera.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Kykit2/interface/Alerts.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImpactFeedbackGenerator.h"
#include "platform/uikit/interface/CADisplayLink.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/UILongPressGestureRecognizer.h"
#include "platform/uikit/interface/UIPinchGestureRecognizer.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"

// Zoom, torch, microphone choice and the level meter's refresh.

namespace bivista {

namespace {

constexpr int kMeterFramesPerSecond = 15;
// The meter's floor: this many decibels below full scale and quieter read as silence.
constexpr float kMeterRange = 80;

void hapticTap()
{
    uikit::UIImpactFeedbackGenerator(uikit::UIImpactFeedbackGenerator::FeedbackStyle::light).impactOccurred();
}

std::shared_ptr<const uikit::UIImage> image(std::string_view name)
{
    return uikit::UIImage::named(name, *foundation::Bundle::main());
}

// The display link keeps its target alive for as long as it runs; this target keeps the screen
// only as long as the screen lives, and the screen stops the link when it goes.
class MeterTicker : public uikit::UIResponder {
public:
    explicit MeterTicker(std::weak_ptr<MainViewController*> screen) : m_screen(std::move(screen)) {}
    void tick()
    {
        if (auto screen = m_screen.lock())
            (*screen)->updateMicMetering();
    }

private:
    std::weak_ptr<MainViewController*> m_screen;
};

std::string optionName(const MicrophoneOption& option)
{
    switch (option.kind()) {
    case MicrophoneOption::Kind::auto_: return kykit::localizedString("Auto", std::nullopt, *foundation::Bundle::main());
    case MicrophoneOption::Kind::mute: return kykit::localizedString("Mute", std::nullopt, *foundation::Bundle::main());
    case MicrophoneOption::Kind::device: break;
    }
    return option.name();
}

} // namespace

void MainViewController::attachZoomActions()
{
    const auto& c = *m_controls;
    auto self = std::static_pointer_cast<MainViewController>(shared_from_this());
    c.zoomButton->addTarget(self, uikit::Selector::make<&MainViewController::tapZoomButton>("zoomIn"), uikit::UIControlEvents::touchUpInside);
    auto weak = std::weak_ptr<MainViewController>(self);
    // The double tap's first tap has already stepped in, and the engine may well have opened that
    // lens by the second: stepping out from there would only undo it. It steps out from the lens
    // the first tap left, so a double tap ends on the previous lens as the user asked.
    auto doubleTap = uikit::UITapGestureRecognizer::make([weak](uikit::UIGestureRecognizer&) {
        auto screen = weak.lock();
        if (!screen)
            return;
        screen->stepLens(-1, screen->m_lensBeforeTap);
    });
    doubleTap->setNumberOfTapsRequired(2);
    c.zoomButton->addGestureRecognizer(doubleTap);
    auto longPress = uikit::UILongPressGestureRecognizer::make([weak](uikit::UIGestureRecognizer& press) {
        auto screen = weak.lock();
        if (screen && press.state() == uikit::UIGestureRecognizer::State::began)
            screen->showZoomPanel();
    });
    longPress->setMinimumPressDuration(0.5);
    c.zoomButton->addGestureRecognizer(longPress);

    c.flashButton->addTarget(self, uikit::Selector::make<&MainViewController::tapFlash>("tapFlash:"), uikit::UIControlEvents::touchUpInside);
    c.microphoneButton->addTarget(
        self, uikit::Selector::make<&MainViewController::tapMicrophone>("tapMicrophone:"), uikit::UIControlEvents::touchUpInside);
    auto tap = uikit::UITapGestureRecognizer::make();
    tap->addTarget(self, uikit::Selector::make<&MainViewController::tapMicrophone>("tapMicrophone:"));
    c.microphoneStack->addGestureRecognizer(tap);
    startMicMetering();
}

// Lens

void MainViewController::tapZoomButton()
{
    m_lensBeforeTap = m_camera->activeBackCameraLens();
    zoomIn();
}

void MainViewController::zoomIn()
{
    stepLens(1);
}

void MainViewController::zoomOut()
{
    stepLens(-1);
}

void MainViewController::stepLens(int step, std::optional<ZoomLens> from)
{
    const auto lenses = Camera::availableBackLenses();
    const auto found = std::ranges::find(lenses, from.value_or(m_camera->activeBackCameraLens()));
    if (found == lenses.end())
        return;
    const auto count = static_cast<std::ptrdiff_t>(lenses.size());
    const auto next = ((found - lenses.begin()) + step + count) % count;
    switchLens(lenses[static_cast<std::size_t>(next)]);
    m_environment.tracker->track(EventName::quickZoom, foundation::Dictionary{{"zoom", std::string(step > 0 ? "in" : "out")}});
}

void MainViewController::didSelectLens(ZoomLens lens)
{
    switchLens(lens);
    m_environment.tracker->track(EventName::zoom, foundation::Dictionary{{"lens", std::string(rawValue(lens))}});
}

void MainViewController::switchLens(ZoomLens lens)
{
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_camera->changeLens(lens, [weak, lens](ZoomLens opened) {
        if (auto self = weak.lock())
            self->lensDidChange(lens, opened);
    });
    hapticTap();
}

void MainViewController::lensDidChange(ZoomLens asked, ZoomLens opened)
{
    foundation::DispatchQueue::main()->assertCurrent();
    m_shownLens = opened;
    m_controls->zoomButton->setImage(image(zoomImageName(opened)), uikit::UIControlState::normal);
    // Written whatever was stored: a stored text that names no lens reads as wide and is replaced.
    m_environment.app->setLastUsedZoomLens(opened);
    // The lens opened starts at 1; a lens that failed kept its zoom, and the pinch base with it.
    if (opened == asked)
        m_lastPinchToZoomFactor = 1;
    if (m_zoomPanel) {
        const auto& lenses = m_zoomPanel->lenses();
        if (auto found = std::ranges::find(lenses, opened); found != lenses.end())
            m_zoomPanel->segmentedControl()->setSelectedSegmentIndex(static_cast<int>(found - lenses.begin()));
    }
    // The new lens may refuse the torch that the former one held: ask it, and show its answer.
    if (!m_camera->isTorchOn()) {
        showTorch(false);
        return;
    }
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    m_camera->setTorch(true, [weak](bool on) {
        if (auto self = weak.lock())
            self->showTorch(on);
    });
}

std::string_view MainViewController::zoomImageName(ZoomLens lens)
{
    switch (lens) {
    case ZoomLens::ultrawide: return "zoom-0.5x";
    case ZoomLens::telephoto: return "zoom-2x";
    case ZoomLens::wide: break;
    }
    return "zoom-1x";
}

// Zoom factor

void MainViewController::pinchZoom(uikit::UIGestureRecognizer& recognizer)
{
    using State = uikit::UIGestureRecognizer::State;
    auto* pinch = dynamic_cast<uikit::UIPinchGestureRecognizer*>(&recognizer);
    if (!pinch)
        return;
    const double factor = pinch->scale() * m_lastPinchToZoomFactor;
    switch (recognizer.state()) {
    case State::began:
    case State::changed:
        // A factor outside the device's range is ignored by the camera: the zoom stays.
        m_camera->zoom(factor);
        break;
    case State::ended:
        m_camera->zoom(factor);
        // Without a configured camera there is no range, and the base stays as it was.
        if (auto range = m_camera->zoomRange(); range && !std::isnan(factor))
            m_lastPinchToZoomFactor = std::min(std::max(factor, range->minimum), range->maximum);
        break;
    default:
        break;
    }
}

void MainViewController::didChangeZoomFactor(double factor)
{
    m_camera->zoom(factor);
    // The next pinch goes on from where the slider left the camera.
    if (auto range = m_camera->zoomRange(); range && !std::isnan(factor))
        m_lastPinchToZoomFactor = std::min(std::max(factor, range->minimum), range->maximum);
}

// Zoom panel

const std::shared_ptr<ZoomPanel>& MainViewController::zoomPanel()
{
    if (!m_zoomPanel) {
        m_zoomPanel = ZoomPanel::make();
        m_zoomPanel->setLenses(Camera::availableBackLenses());
        // Held weakly by the panel; before anyone holds the screen there is no delegate to give.
        if (auto self = weak_from_this().lock())
            m_zoomPanel->setDelegate(std::static_pointer_cast<MainViewController>(self));
        m_zoomPanel->reloadSegments();
    }
    return m_zoomPanel;
}

void MainViewController::showZoomPanel()
{
    const auto& panel = zoomPanel();
    if (!panel->delegate())
        panel->setDelegate(std::static_pointer_cast<MainViewController>(shared_from_this()));
    const auto& lenses = panel->lenses();
    if (auto found = std::ranges::find(lenses, m_camera->activeBackCameraLens()); found != lenses.end())
        panel->segmentedControl()->setSelectedSegmentIndex(static_cast<int>(found - lenses.begin()));
    auto config = uikit::PanelPresenter::defaultConfig();
    config.presentationStyle = uikit::PanelPresenter::PresentationStyle::bottom;
    config.presentationContext = uikit::PanelPresenter::PresentationContext::of(m_panelHost);
    config.duration = uikit::PanelPresenter::Duration::untilHidden();
    uikit::PanelPresenter::shared().show(config, panel);
}

void MainViewController::didTapClose()
{
    uikit::PanelPresenter::shared().hideAll();
}

// Torch

void MainViewController::tapFlash()
{
    m_isTorchOn = !m_isTorchOn;
    std::weak_ptr<MainViewController> weak = std::static_pointer_cast<MainViewController>(shared_from_this());
    // Shown as the camera answers: a torch the device refuses stays off on the button too.
    m_camera->setTorch(m_isTorchOn, [weak](bool on) {
        if (auto self = weak.lock())
            self->showTorch(on);
    });
    m_environment.tracker->track(EventName::tapTorch);
    hapticTap();
}

void MainViewController::showTorch(bool on)
{
    m_isTorchOn = on;
    m_controls->flashButton->setImage(image(on ? "torch-on" : "torch-off"), uikit::UIControlState::normal);
}

// Microphone

void MainViewController::tapMicrophone()
{
    const auto options = m_camera->availableMicrophoneOptions();
    const auto saved = m_camera->savedMicrophoneOption();
    std::vector<uikit::UIAlertActionPtr> actions;
    // A saved device that is gone matches no entry: nothing is marked, and the choice stays stored.
    for (const auto& option : options) {
        const std::string mark = option == saved ? "\u25C9 " : "\u25CB ";
        std::weak_ptr<Camera> camera = m_camera;
        actions.push_back(kykit::makeAlertAction(mark + optionName(option), uikit::UIAlertAction::Style::default_,
            [camera, option](uikit::UIAlertAction&) {
                if (auto strong = camera.lock())
                    strong->selectMicrophoneOption(option);
            }));
    }
    kykit::showAlert(std::nullopt, "", std::nullopt, std::move(actions), shared_from_this());
}

void MainViewController::showMicrophoneRoute(const std::string& name)
{
    m_controls->microphoneLabel->setText(name);
}

// Level meter

void MainViewController::startMicMetering()
{
    if (m_meterLink)
        return;
    auto link = uikit::CADisplayLink::make(std::make_shared<MeterTicker>(m_selfHandle), uikit::Selector::make<&MeterTicker::tick>("updateMicMetering"));
    link->setPreferredFramesPerSecond(kMeterFramesPerSecond);
    auto* loop = foundation::RunLoop::current();
    link->add(loop ? *loop : foundation::RunLoop::main(), uikit::RunLoopMode::common);
    m_meterLink = combine::AnyCancellable([link] { link->invalidate(); });
}

void MainViewController::updateMicMetering()
{
    // None while the connection is absent or inactive: muted, the engine drops it, and its last
    // level must not linger on the meter.
    const auto power = m_camera->frontMicrophoneAveragePower();
    float level = 0;
    if (power && !std::isnan(*power) && *power > -kMeterRange)
        level = std::min(*power + kMeterRange, kMeterRange) / kMeterRange;
    m_meteringModel->percentage.set(level);
}

} // namespace bivista
