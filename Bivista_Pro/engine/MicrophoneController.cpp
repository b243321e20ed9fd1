/*
 * Implements the controller's work on the platform's shared audio session. The stored choice is
 * read back from the user defaults on every use, never cached, so each step sees the latest
 * selection. A user choice and a route change that adds or removes a device both run the same
 * steps: apply the choice through `preferFirst`, refresh the route name, send `setupCompleted`. A
 * category change only refreshes the name.
 */
#include "Bivista_Pro/engine/MicrophoneController.h"

#include <functional>

#include "Bivista_Pro/engine/Constants.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "Kykit2/services/VersionNumber.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/combine/NotificationPublisher.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/UIDevice.h"
#include "platform/foundation/NoDestructor.h"

namespace bivista {

namespace {

using avfoundation::AVAudioSession;
using avfoundation::AVAudioSessionPortDescription;

bool isBuiltInMicrophone(const AVAudioSessionPortDescription& port)
{
    // Only the port type decides, so every other input type (wired, Bluetooth, USB) counts as
    // external here.
    return port.portType == avfoundation::AVAudioSessionPortBuiltInMic;
}

// Tries the available inputs that `matches` accepts, in the session's order, until one becomes the
// preferred input; each failure is printed and the search goes on. Returns the input that took.
std::optional<AVAudioSessionPortDescription> preferFirst(
    const std::function<bool(const AVAudioSessionPortDescription&)>& matches)
{
    auto& session = AVAudioSession::sharedInstance();
    auto inputs = session.availableInputs();
    // A session that reports no list of inputs means nothing is tried and no input is returned.
    if (!inputs)
        return std::nullopt;
    for (const auto& input : *inputs) {
        if (!matches(input))
            continue;
        // The first accepted input that the session takes wins. With two external microphones
        // where the first refuses, the second becomes preferred.
        auto result = session.setPreferredInput(input);
        if (result)
            return input;
        foundation::printLine(result.error().localizedDescription());
    }
    return std::nullopt;
}

// The interruption preference exists from system 14.5 on; an unreadable version counts as recent.
bool hasNoInterruptionPreference()
{
    auto version = kykit::VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    // "14.4" gives 14.4.0 < 14.5.0, so false and the preference is skipped; "15.0" or an
    // unparseable text gives true.
    return !version || !(*version < kykit::VersionNumber{14, 5, 0});
}

} // namespace

MicrophoneController& MicrophoneController::shared()
{
    // Never destroyed: route changes may still be posted while the program ends.
    static foundation::NoDestructor<MicrophoneController> instance(foundation::UserDefaults::standard());
    return *instance;
}

MicrophoneController::MicrophoneController(std::shared_ptr<foundation::UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
    // The handler captures `this` raw and runs on whichever thread posts the notification; the
    // stored cancellable is what ends it.
    combine::notificationPublisher(foundation::NotificationCenter::defaultCenter(),
        avfoundation::AVAudioSessionRouteChangeNotification)
        .sink([this](const foundation::Notification& notification) { handleRouteChange(notification); })
        .store(m_cancellableSet);
}

MicrophoneController::~MicrophoneController()
{
    // The route-change handler uses the members below; stop it before any of them goes.
    m_cancellableSet.clear();
}

MicrophoneOption MicrophoneController::savedMicrophoneOption() const
{
    // No stored value gives the automatic choice, through fromStoredText.
    return MicrophoneOption::fromStoredText(kykit::string(*m_defaults, PreferenceName::lastUsedMicrophone));
}

void MicrophoneController::setSavedMicrophoneOption(const MicrophoneOption& option)
{
    m_defaults->set(PreferenceName::lastUsedMicrophone.persistentKey(), foundation::PropertyList(option.storedText()));
}

bool MicrophoneController::hasExternalMicrophone() const
{
    auto inputs = AVAudioSession::sharedInstance().availableInputs();
    if (!inputs)
        return false;
    // Returns on the first input that is not built-in; the current route plays no part.
    for (const auto& input : *inputs)
        if (!isBuiltInMicrophone(input))
            return true;
    return false;
}

bool MicrophoneController::isUsingBuiltInMicrophoneOnly() const
{
    auto route = AVAudioSession::sharedInstance().currentRoute();
    // An empty route reports false even when only the built-in microphone exists.
    if (route.inputs.empty())
        return false;
    return isBuiltInMicrophone(route.inputs.front()) && !hasExternalMicrophone();
}

std::vector<MicrophoneOption> MicrophoneController::availableMicrophoneOptions() const
{
    // Automatic comes first and mute last, with one device option per input between them; two
    // ports with the same name give two equal options.
    std::vector<MicrophoneOption> options{MicrophoneOption::auto_()};
    if (auto inputs = AVAudioSession::sharedInstance().availableInputs())
        for (const auto& input : *inputs)
            options.push_back(MicrophoneOption::device(input.portName));
    options.push_back(MicrophoneOption::mute());
    return options;
}

void MicrophoneController::refreshRouteName()
{
    // Mute is checked before the route is read, so the name shows the localized "Mute" whatever
    // input is routed.
    if (savedMicrophoneOption() == MicrophoneOption::mute()) {
        m_currentRouteName.set(kykit::localizedString("Mute", std::nullopt, *foundation::Bundle::main()));
        return;
    }
    auto route = AVAudioSession::sharedInstance().currentRoute();
    // The earlier name stays published unchanged.
    if (route.inputs.empty()) {
        foundation::printLine("Strangely, no route");
        return;
    }
    const auto& first = route.inputs.front();
    // "(mono)" marks that the built-in microphone is routed although an external one is available.
    if (isBuiltInMicrophone(first) && hasExternalMicrophone())
        m_currentRouteName.set(first.portName + " (mono)");
    else
        m_currentRouteName.set(first.portName);
}

void MicrophoneController::configureAudioSession()
{
    auto& session = AVAudioSession::sharedInstance();
    auto category = session.setCategory(avfoundation::AVAudioSessionCategoryPlayAndRecord,
        avfoundation::AVAudioSessionModeVideoRecording, avfoundation::AVAudioSessionCategoryOptionAllowBluetooth);
    // A failed category ends the set-up: neither the alert preference nor activation is attempted.
    if (!category) {
        foundation::printLine(category.error().localizedDescription());
        return;
    }
    if (hasNoInterruptionPreference()) {
        auto prefers = session.setPrefersNoInterruptionsFromSystemAlerts(true);
        if (!prefers) {
            foundation::printLine(prefers.error().localizedDescription());
            return;
        }
    }
    // A failed activation is only printed; callers get no result either way.
    auto active = session.setActive(true);
    if (!active)
        foundation::printLine(active.error().localizedDescription());
}

void MicrophoneController::setPreferredInput(const std::string& named)
{
    // Only an exact port name matches. When none matches or all refuse, nothing is printed here
    // beyond the refusals that preferFirst prints.
    if (preferFirst([&](const AVAudioSessionPortDescription& port) { return port.portName == named; }))
        foundation::printLine("Set preferred audio input to: " + named);
}

void MicrophoneController::preferExternalMicrophone()
{
    if (auto input = preferFirst([](const AVAudioSessionPortDescription& port) { return !isBuiltInMicrophone(port); }))
        foundation::printLine("Set preferred audio input to EXTERNAL MIC: " + input->portName);
}

void MicrophoneController::preferBuiltInMicrophone()
{
    if (preferFirst(isBuiltInMicrophone))
        foundation::printLine("Set preferred audio input to BUILT-IN MIC");
}

void MicrophoneController::applySavedMicrophoneOption()
{
    auto option = savedMicrophoneOption();
    switch (option.kind()) {
    // Automatic is decided afresh on every call, so a route change can move the preference between
    // external and built-in.
    case MicrophoneOption::Kind::auto_:
        if (hasExternalMicrophone())
            preferExternalMicrophone();
        else
            preferBuiltInMicrophone();
        break;
    case MicrophoneOption::Kind::device:
        setPreferredInput(option.name());
        break;
    case MicrophoneOption::Kind::mute:
        break;
    }
}

void MicrophoneController::selectMicrophoneOption(const MicrophoneOption& option)
{
    setSavedMicrophoneOption(option);
    // Applying reads the stored choice back, so a port called "AUTO" or "MUTE" acts as that choice.
    applySavedMicrophoneOption();
    refreshRouteName();
    m_setupCompleted.send();
}

void MicrophoneController::handleRouteChange(const foundation::Notification& notification)
{
    // A notification without a readable integer reason is ignored, not even printed.
    const auto* reason = notification.value<std::uint64_t>(avfoundation::AVAudioSessionRouteChangeReasonKey);
    if (!reason)
        return;
    foundation::printLine("Route changed: " + std::to_string(*reason));
    using Reason = avfoundation::AVAudioSessionRouteChangeReason;
    switch (static_cast<Reason>(*reason)) {
    case Reason::newDeviceAvailable:
    case Reason::oldDeviceUnavailable:
        // The session is reconfigured before the choice is applied, and the name is refreshed
        // before the signal, so subscribers to `setupCompleted` read the new route name.
        configureAudioSession();
        applySavedMicrophoneOption();
        refreshRouteName();
        m_setupCompleted.send();
        break;
    case Reason::categoryChange:
        // A category change re-applies nothing and sends no `setupCompleted`.
        refreshRouteName();
        break;
    default:
        break;
    }
}

} // namespace bivista
