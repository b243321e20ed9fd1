/*
 * Builds the app's settings screen: a Camera section of six switches, then share, about and a
 * final untitled empty section. Each switch comes from one static row that pairs an identifier and
 * label key with read and write functions over the Environment. Cells read their state through the
 * row whenever the table asks, and a switch cell reports changes back by identifier, which finds
 * the same row to write and track. Screens must come from make, which fills the settings only once
 * a shared pointer owns the screen.
 */
#include "Bivista_Pro/app/MySettingsViewController.h"

#include <algorithm>
#include <vector>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/StabilizationManager.h"
#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/AppPromotion.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"

namespace bivista {

using kykit::SettingsItem;
using kykit::SettingsSection;

namespace {

// Looks the key up in the main bundle's localizations, with no table or comment given.
std::string appText(std::string_view key)
{
    return kykit::localizedString(key, std::nullopt, *foundation::Bundle::main());
}

} // namespace

MySettingsViewController::Environment MySettingsViewController::sharedEnvironment()
{
    return {&App::shared(), &StabilizationManager::shared(), kykit::Tracker::shared(), kykit::AppFamilyManager::shared()};
}

// A function-local static, so each row lives for the whole run: switchItem's cell providers hold
// references to these rows, and switchValueDidChange finds them again by identifier, taking the
// first match.
const std::array<MySettingsViewController::SwitchRow, 6>& MySettingsViewController::switchRows()
{
    using E = const Environment&;
    static const std::array<SwitchRow, 6> rows{{
        {"saveComposite", "Save composite video", PreferenceName::saveComposite, EventName::saveComposite,
            [](E e) { return e.app->enableSaveComposite(); }, [](E e, bool on) { e.app->setEnableSaveComposite(on); }},
        {"saveBackCam", "Save back camera video", PreferenceName::saveBackCamera, EventName::saveBackCamera,
            [](E e) { return e.app->enableSaveBackCamera(); }, [](E e, bool on) { e.app->setEnableSaveBackCamera(on); }},
        {"saveFrontCam", "Save front camera video", PreferenceName::saveFrontCamera, EventName::saveFrontCamera,
            [](E e) { return e.app->enableSaveFrontCamera(); }, [](E e, bool on) { e.app->setEnableSaveFrontCamera(on); }},
        // Through the published switch, which the capture session follows at once.
        {"enableStabilization", "Stabilization", PreferenceName::enableStabilization, EventName::enableStabilization,
            [](E e) { return e.stabilization->enableStabilization(); },
            [](E e, bool on) { e.stabilization->setEnableStabilization(on); }},
        {"enableFrontCameraFlip", "Mirror front camera in composite", PreferenceName::mirrorFrontCameraInCompositeSaved,
            EventName::mirrorFrontCameraInCompositeSaved, [](E e) { return e.app->mirrorFrontCameraInCompositeSaved(); },
            [](E e, bool on) { e.app->setMirrorFrontCameraInCompositeSaved(on); }},
        {"enableTeleprompter", "Teleprompter", PreferenceName::enableTeleprompter, EventName::enableTeleprompter,
            [](E e) { return e.app->enableTeleprompter(); }, [](E e, bool on) { e.app->setEnableTeleprompter(on); }},
    }};
    return rows;
}

std::shared_ptr<MySettingsViewController> MySettingsViewController::make(Environment environment)
{
    auto screen = std::make_shared<MySettingsViewController>(Key{}, std::move(environment));
    // setupSettings calls shared_from_this, which only works once the shared pointer made above
    // owns the screen, so this cannot run in the constructor.
    screen->setupSettings();
    return screen;
}

// Starts with empty settings; make fills them through setupSettings.
MySettingsViewController::MySettingsViewController(Key, Environment environment)
    : SettingsViewController(kykit::Settings(), CloseButton::shown)
    , m_environment(std::move(environment))
{
}

void MySettingsViewController::setupSettings()
{
    std::vector<SettingsItem> switches;
    // Switches appear in the array's order.
    for (const auto& row : switchRows())
        switches.push_back(switchItem(row));

    const std::string appId(kAppStoreId);
    std::vector<SettingsItem> about{
        SettingsItem::about(kykit::About(nullptr, std::nullopt, "2019", easterEggImageURL())),
        SettingsItem::termsOfUse(termsOfUseURL()),
        SettingsItem::privacyPolicy(privacyPolicyURL()),
        SettingsItem::ourApps(),
    };
    // Without a family manager the about section ends at the app list, with no banner.
    if (m_environment.family) {
        const std::vector<std::string> candidates(kPromotedAppIds.begin(), kPromotedAppIds.end());
        // A banner is appended only when appToPromote returns one of the candidates.
        if (auto promoted = kykit::appToPromote(*m_environment.family, candidates))
            about.push_back(SettingsItem::appBanner(*promoted));
    }

    setSettings(kykit::Settings({
        SettingsSection::custom(appText("Camera"), std::move(switches)),
        SettingsSection::share({SettingsItem::share(appId), SettingsItem::review(appId),
            SettingsItem::email(std::string(kSupportEmailAddress))}),
        SettingsSection::about(std::move(about)),
        SettingsSection::custom("", {}),
    }));
    setDelegate(std::static_pointer_cast<MySettingsViewController>(shared_from_this()));
}

SettingsItem MySettingsViewController::switchItem(const SwitchRow& row)
{
    std::weak_ptr<MySettingsViewController> weak = std::static_pointer_cast<MySettingsViewController>(shared_from_this());
    // The row is captured by reference, which stays valid because switchRows' array is static; the
    // screen is captured weakly, so the cell provider does not keep it alive.
    return SettingsItem::customCell(std::string(row.identifier), SwitchCell::cellClass(),
        [weak, &row](std::shared_ptr<uikit::UITableViewCell> dequeued) -> std::shared_ptr<uikit::UITableViewCell> {
            auto cell = std::dynamic_pointer_cast<SwitchCell>(dequeued);
            // Any other cell class stops the program, naming the reuse identifier.
            if (!cell)
                foundation::fatalError("Failed to dequeue cell: " + SwitchCell::reuseIdentifier());
            // Once the screen is gone, the switch keeps the state the cell already shows, and the
            // cell's delegate is set to null.
            auto self = weak.lock();
            // Read every time the table asks, so a reused cell shows what is stored now.
            const bool isOn = self ? row.read(self->m_environment) : cell->uiSwitch()->isOn();
            // This identifier is how switchValueDidChange finds the row again when the cell
            // reports a change.
            cell->setSwitchIdentifier(std::string(row.identifier));
            cell->setDelegate(self);
            cell->label()->setText(appText(row.labelKey));
            cell->uiSwitch()->setOn(isOn, uikit::Animated::no);
            return cell;
        });
}

void MySettingsViewController::switchValueDidChange(const std::string& identifier, bool isOn)
{
    foundation::DispatchQueue::main()->assertCurrent();
    const auto& rows = switchRows();
    const auto row = std::ranges::find(rows, identifier, &SwitchRow::identifier);
    // An identifier that matches no row is ignored: nothing is written or tracked.
    if (row == rows.end())
        return;
    // Stored first, then tracked: turning Teleprompter off writes false through
    // setEnableTeleprompter, then tracks enableTeleprompter with isOn false.
    row->write(m_environment, isOn);
    m_environment.tracker->track(row->event, foundation::Dictionary{{"isOn", isOn}});
}

// Selecting an item needs nothing from this screen.
void MySettingsViewController::settingsViewController(kykit::SettingsViewController&, const SettingsItem&)
{
}

} // namespace bivista
