/*
 * Creates the process-wide settings object and wires its preference stores and derived views. The
 * constructor sets up the location manager and one store per preference, each with its key and
 * default. savingSettings builds, once, a snapshot of the saving switches that preference
 * publishers keep current, while enabledOutputs reads the stores directly on each call. The free
 * functions give the teleprompter entry to code holding only a UserDefaults object, and
 * remoteConfiguration sets up the remote-config client once.
 */
#include "Bivista_Pro/engine/App.h"

#include "Bivista_Pro/engine/Constants.h"
#include "platform/combine/PreferencePublisher.h"
#include "platform/foundation/NoDestructor.h"

namespace bivista {

App& App::shared()
{
    // The function-local static is initialised once, even under concurrent first calls, with the
    // default arguments: standard user defaults and no location source.
    static foundation::NoDestructor<App> app; // kept for the life of the program
    return *app;
}

App::App(std::shared_ptr<foundation::UserDefaults> defaults, std::shared_ptr<corelocation::LocationSource> locationSource)
    : m_locationManager([&] {
        auto manager = kykit::KyLocationManager::create(std::move(locationSource));
        manager->setDesiredAccuracy(corelocation::kCLLocationAccuracyBest);
        return manager;
    }())
    , m_lastUsedCaptureMode(PreferenceName::captureMode, CaptureMode::video, defaults)
    , m_lastTakenAssetData(PreferenceName::lastTakenAssetData, std::nullopt, defaults)
    , m_lastUsedZoomLens(PreferenceName::lastUsedZoomLens, ZoomLens::wide, defaults)
    , m_enableSaveComposite(PreferenceName::saveComposite, true, defaults)
    , m_enableSaveBackCamera(PreferenceName::saveBackCamera, false, defaults)
    , m_enableSaveFrontCamera(PreferenceName::saveFrontCamera, false, defaults)
    , m_mirrorFrontCameraInCompositeSaved(PreferenceName::mirrorFrontCameraInCompositeSaved, true, defaults)
    , m_enableTeleprompter(PreferenceName::enableTeleprompter, false, defaults)
    , m_textPrompt(PreferenceName::textPrompt, std::string("Enter your script here"), defaults)
{
}

std::shared_ptr<kykit::KyLocationManager> App::locationManager() const
{
    // The mutex is needed because the manager can be replaced while other threads read it. The
    // copy returned keeps the old manager alive for whoever holds it.
    std::lock_guard lock(m_locationMutex);
    return m_locationManager;
}

void App::setLocationManager(std::shared_ptr<kykit::KyLocationManager> manager)
{
    std::lock_guard lock(m_locationMutex);
    m_locationManager = std::move(manager);
}

std::shared_ptr<const SavingSettings> App::savingSettings() const
{
    // call_once makes concurrent first callers wait until the snapshot and all four subscriptions
    // exist, so none of them sees a null pointer.
    std::call_once(m_savingSettingsMade, [this] {
        auto settings = std::make_shared<SavingSettings>();
        // Each subscription delivers the stored value at once, then the value after every write.
        auto follow = [&](const kykit::UserDefaultsStore<bool>& store, auto apply) {
            m_savingSettingsSubscriptions.push_back(
                combine::preferencePublisher(store.userDefaults(), store.key().persistentKey())
                    .sink([settings, apply, fallback = store.defaultValue()](const std::optional<foundation::PropertyList>& stored) {
                        auto value = stored ? kykit::UserDefaultsValue<bool>::from(*stored) : std::nullopt;
                        apply(*settings, value.value_or(fallback));
                    }));
        };
        auto output = [](MediaOutput kind) {
            return [kind](SavingSettings& settings, bool on) { on ? settings.enable(kind) : settings.disable(kind); };
        };
        follow(m_enableSaveComposite, output(MediaOutput::composite));
        follow(m_enableSaveBackCamera, output(MediaOutput::back));
        follow(m_enableSaveFrontCamera, output(MediaOutput::front));
        follow(m_mirrorFrontCameraInCompositeSaved,
            [](SavingSettings& settings, bool on) { settings.setMirrorFrontCameraInCompositeSaved(on); });
        m_savingSettings = std::move(settings);
    });
    return m_savingSettings;
}

std::vector<MediaOutput> App::enabledOutputs() const
{
    std::vector<MediaOutput> outputs;
    if (enableSaveComposite())
        outputs.push_back(MediaOutput::composite);
    if (enableSaveBackCamera())
        outputs.push_back(MediaOutput::back);
    if (enableSaveFrontCamera())
        outputs.push_back(MediaOutput::front);
    return outputs;
}

bool enableTeleprompter(const foundation::UserDefaults& defaults)
{
    return kykit::boolValue(defaults, PreferenceName::enableTeleprompter, false);
}

void setEnableTeleprompter(foundation::UserDefaults& defaults, bool on)
{
    kykit::set(defaults, PreferenceName::enableTeleprompter, foundation::PropertyList(on));
}

foundation::UserDefaults::ObservationToken observeEnableTeleprompter(foundation::UserDefaults& defaults, std::function<void(bool)> observer)
{
    return defaults.addObserver(PreferenceName::enableTeleprompter.rawValue,
        [observer = std::move(observer)](const std::optional<foundation::PropertyList>& value) {
            // A removed entry is reported as false, matching the read's default.
            observer(value ? kykit::detail::booleanReading(*value) : false);
        });
}

const std::shared_ptr<services::RemoteConfig>& remoteConfiguration()
{
    // The reference to the shared client is bound once, so the defaults are registered and the
    // fetch is started only on the first call.
    static const std::shared_ptr<services::RemoteConfig>& client = [] () -> const std::shared_ptr<services::RemoteConfig>& {
        const auto& shared = services::RemoteConfig::remoteConfig();
        shared->setDefaults({{kMinimumPointsToPromptReviewKey, foundation::PropertyList(6)}});
        shared->fetchAndActivate();
        return shared;
    }();
    return client;
}

} // namespace bivista
