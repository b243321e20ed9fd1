#pragma once
// Looks after the application's audio session and the user's microphone choice: sets the session
// up for recording video, keeps the choice (MicrophoneOption.h) in the user defaults, makes the
// chosen input the audio session's preferred input, publishes a display name of the current input
// route, and follows route changes (a headset or an external microphone plugged in or out).
// After every choice and every handled route change it sends `setupCompleted`, on which the camera
// manager rebuilds its two microphone connections.
//
// Threads: route changes are handled on the thread that posts the audio session's notification,
// a choice on the caller's thread (the main thread); `setupCompleted` and `currentRouteName` are
// sent on that same thread. The user-defaults value is the shared state; the audio session and
// the published values are safe from any thread, so no lock of its own is needed.
//
// `shared()` is made on first use (which subscribes to route changes; it does not touch the audio
// session) and lives for the rest of the process.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/MicrophoneOption.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace bivista {

class MicrophoneController {
public:
    static MicrophoneController& shared();

    // Over the given user defaults and the platform's shared audio session; only `shared` and
    // tests make one. Subscribes to route changes at once.
    explicit MicrophoneController(std::shared_ptr<foundation::UserDefaults> defaults);
    ~MicrophoneController();
    MicrophoneController(const MicrophoneController&) = delete;
    MicrophoneController& operator=(const MicrophoneController&) = delete;

    // Sent after each choice and each handled route change.
    combine::PassthroughSubject<void>& setupCompleted() { return m_setupCompleted; }
    // The display name of the current input route; empty until the first refreshRouteName().
    std::string currentRouteName() const { return m_currentRouteName.value(); }
    combine::AnyPublisher<std::string> currentRouteNamePublisher() const { return m_currentRouteName.publisher(); }

    MicrophoneOption savedMicrophoneOption() const;
    void setSavedMicrophoneOption(const MicrophoneOption& option);

    // Some available input is not the built-in microphone.
    bool hasExternalMicrophone() const;
    // The route's first input is the built-in microphone and no other input is available.
    bool isUsingBuiltInMicrophoneOnly() const;
    // Automatic, one choice per available input in the audio session's order, mute.
    std::vector<MicrophoneOption> availableMicrophoneOptions() const;

    void refreshRouteName();
    // Category play-and-record for video recording with Bluetooth inputs, no interruptions by
    // system alerts, activation. The first failing step is printed and ends it.
    void configureAudioSession();
    void setPreferredInput(const std::string& named);
    void preferExternalMicrophone();
    void preferBuiltInMicrophone();
    // Makes the saved choice's input preferred (automatic: external when there is one); mute
    // leaves the preferred input as it is.
    void applySavedMicrophoneOption();
    // The user's choice: store, apply, refresh the name, send `setupCompleted`.
    void selectMicrophoneOption(const MicrophoneOption& option);

private:
    // Reasons 1 and 2 reconfigure and re-apply everything; reason 3 refreshes the name only.
    void handleRouteChange(const foundation::Notification& notification);

    const std::shared_ptr<foundation::UserDefaults> m_defaults;
    std::set<combine::AnyCancellable> m_cancellableSet;
    combine::PassthroughSubject<void> m_setupCompleted;
    combine::Published<std::string> m_currentRouteName{std::string()};
};

} // namespace bivista
