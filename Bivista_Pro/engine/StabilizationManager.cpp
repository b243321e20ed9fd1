/*
 * Implements the stabilisation switch: one process-wide instance over the standard user defaults,
 * a read that picks the published value or the latest written one depending on the thread, a write
 * that marks its thread while publishing, and an availability check that overrides the switch for
 * some back cameras on old systems.
 */
#include "Bivista_Pro/engine/StabilizationManager.h"

#include "Bivista_Pro/engine/Constants.h"
#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/VersionNumber.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIDevice.h"
#include "platform/foundation/NoDestructor.h"

namespace bivista {

StabilizationManager& StabilizationManager::shared()
{
    // Never destroyed: the session queue may still ask while the program ends.
    static foundation::NoDestructor<StabilizationManager> instance(foundation::UserDefaults::standard());
    return *instance;
}

StabilizationManager::StabilizationManager(std::shared_ptr<foundation::UserDefaults> defaults)
    : m_store(PreferenceName::enableStabilization, true, std::move(defaults))
{
    // Goes through the full setter rather than only the store, so the published value and m_latest
    // start equal to the stored one instead of their initial true.
    setEnableStabilization(m_store.wrappedValue());
}

bool StabilizationManager::enableStabilization() const
{
    // Inside the subscribers of a write, the writing thread still sees the old value; every other
    // thread sees the value being written.
    if (m_writer.load() == std::this_thread::get_id())
        return m_enableStabilization.value();
    return m_latest.load();
}

void StabilizationManager::setEnableStabilization(bool value)
{
    m_latest.store(value);
    // Exchange keeps the previous marker, so a write made from inside a subscriber puts the outer
    // writer's id back afterwards instead of clearing it.
    const auto outer = m_writer.exchange(std::this_thread::get_id());
    m_enableStabilization.set(value);
    m_writer.store(outer);
    m_store.setWrappedValue(value);
}

bool StabilizationManager::isStabilizationAvailable(avfoundation::AVCaptureDevicePosition position) const
{
    auto version = kykit::VersionNumber::fromString(uikit::UIDevice::current().systemVersion());
    // A version string that does not parse gives no value, so before14 is false and only the
    // switch decides.
    bool before14 = version && *version < kykit::VersionNumber{14, 0, 0};
    if (before14 && position == avfoundation::AVCaptureDevicePosition::back) {
        auto model = kykit::currentModel();
        if (model == kykit::UIDeviceModel::iPhoneXS || model == kykit::UIDeviceModel::iPhoneXSMax
            || model == kykit::UIDeviceModel::iPhoneXR)
            return false;
    }
    return enableStabilization();
}

} // namespace bivista
