#pragma once
// The application's shared settings object: the user's choices that survive a restart (capture
// mode, back lens, which outputs are saved, how the front camera shows in the saved composite, the
// teleprompter switch and script, the last thumbnail), each a preference store over the standard
// user defaults, plus the location manager whose latest position goes into movie and photo
// metadata. Derives from kykit::Engine for its initialiser only.
//
// App::shared() is made once, also under concurrent first use, and kept. Every read goes to the
// user defaults (safe from any thread): a read gives the old or the new value, but may wait for a
// write in progress, which waits for the disk. The frame path therefore reads the saving choices
// from `savingSettings`, a snapshot in atomics that the preferences' publishers keep current.
// Making it reads and writes nothing.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/CaptureMode.h"
#include "Bivista_Pro/engine/MediaOutput.h"
#include "Bivista_Pro/engine/SavingSettings.h"
#include "Bivista_Pro/engine/ZoomLens.h"
#include "Kykit2/services/Engine.h"
#include "Kykit2/services/KyLocationManager.h"
#include "Kykit2/services/UserDefaultsStore.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/RemoteConfig.h"

namespace bivista {

class App : public kykit::Engine {
public:
    static App& shared();

    // Over the given user defaults (the standard ones for the shared object).
    explicit App(std::shared_ptr<foundation::UserDefaults> defaults = foundation::UserDefaults::standard(),
        std::shared_ptr<corelocation::LocationSource> locationSource = {});

    std::shared_ptr<kykit::KyLocationManager> locationManager() const;
    void setLocationManager(std::shared_ptr<kykit::KyLocationManager> manager);

    CaptureMode lastUsedCaptureMode() const { return m_lastUsedCaptureMode.wrappedValue(); }
    void setLastUsedCaptureMode(CaptureMode mode) { m_lastUsedCaptureMode.setWrappedValue(mode); }
    std::optional<foundation::Data> lastTakenAssetData() const { return m_lastTakenAssetData.wrappedValue(); }
    // None removes the entry.
    void setLastTakenAssetData(const std::optional<foundation::Data>& data) { m_lastTakenAssetData.setWrappedValue(data); }
    ZoomLens lastUsedZoomLens() const { return m_lastUsedZoomLens.wrappedValue(); }
    void setLastUsedZoomLens(ZoomLens lens) { m_lastUsedZoomLens.setWrappedValue(lens); }

    // composite, back, front: the ones switched on, in that order; read afresh every time.
    std::vector<MediaOutput> enabledOutputs() const;

    bool enableSaveComposite() const { return m_enableSaveComposite.wrappedValue(); }
    void setEnableSaveComposite(bool on) { m_enableSaveComposite.setWrappedValue(on); }
    bool enableSaveBackCamera() const { return m_enableSaveBackCamera.wrappedValue(); }
    void setEnableSaveBackCamera(bool on) { m_enableSaveBackCamera.setWrappedValue(on); }
    bool enableSaveFrontCamera() const { return m_enableSaveFrontCamera.wrappedValue(); }
    void setEnableSaveFrontCamera(bool on) { m_enableSaveFrontCamera.setWrappedValue(on); }
    bool mirrorFrontCameraInCompositeSaved() const { return m_mirrorFrontCameraInCompositeSaved.wrappedValue(); }
    void setMirrorFrontCameraInCompositeSaved(bool on) { m_mirrorFrontCameraInCompositeSaved.setWrappedValue(on); }
    bool enableTeleprompter() const { return m_enableTeleprompter.wrappedValue(); }
    void setEnableTeleprompter(bool on) { m_enableTeleprompter.setWrappedValue(on); }
    std::string textPrompt() const { return m_textPrompt.wrappedValue(); }
    void setTextPrompt(const std::string& text) { m_textPrompt.setWrappedValue(text); }

    // The saving choices (enabledOutputs, mirrorFrontCameraInCompositeSaved) as a lock-free
    // snapshot: made at first use from the stored values, then updated after every write of their
    // entries through these user defaults, on the writer's thread, for as long as this object
    // lives. Changes by another program show once a read of this program notices them.
    std::shared_ptr<const SavingSettings> savingSettings() const;

    // The stores, for in-place changes (update) and tests.
    const kykit::UserDefaultsStore<bool>& enableTeleprompterStore() const { return m_enableTeleprompter; }

private:
    mutable std::once_flag m_savingSettingsMade;
    mutable std::shared_ptr<SavingSettings> m_savingSettings;
    mutable std::vector<combine::AnyCancellable> m_savingSettingsSubscriptions;
    mutable std::mutex m_locationMutex;
    std::shared_ptr<kykit::KyLocationManager> m_locationManager;
    kykit::UserDefaultsRawStore<CaptureMode> m_lastUsedCaptureMode;
    kykit::UserDefaultsStore<std::optional<foundation::Data>> m_lastTakenAssetData;
    kykit::UserDefaultsRawStore<ZoomLens> m_lastUsedZoomLens;
    kykit::UserDefaultsStore<bool> m_enableSaveComposite;
    kykit::UserDefaultsStore<bool> m_enableSaveBackCamera;
    kykit::UserDefaultsStore<bool> m_enableSaveFrontCamera;
    kykit::UserDefaultsStore<bool> m_mirrorFrontCameraInCompositeSaved;
    kykit::UserDefaultsStore<bool> m_enableTeleprompter;
    kykit::UserDefaultsStore<std::string> m_textPrompt;
};

// The observable "enableTeleprompter" entry of a user defaults object: absent reads false.
// Every write of the entry through that object (the App store's included) is announced to the
// observers, on the writer's thread, for as long as the token lives.
bool enableTeleprompter(const foundation::UserDefaults& defaults);
void setEnableTeleprompter(foundation::UserDefaults& defaults, bool on);
[[nodiscard]] foundation::UserDefaults::ObservationToken observeEnableTeleprompter(
    foundation::UserDefaults& defaults, std::function<void(bool)> observer);

// The application's remote-configuration client, made at first use: the shared client with the
// default {"minimumPointsToPromptReview": 6} registered and one fetch-and-activate started.
const std::shared_ptr<services::RemoteConfig>& remoteConfiguration();
inline constexpr const char* kMinimumPointsToPromptReviewKey = "minimumPointsToPromptReview";

} // namespace bivista
