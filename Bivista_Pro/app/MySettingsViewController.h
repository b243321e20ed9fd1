#pragma once
// The application's settings screen: the kit's settings screen (with its Done button) filled with
// four sections, in order: "Camera" with the six switches of the user's recording preferences;
// share, review and feedback mail; about, terms, privacy and the maker's other applications,
// followed by a banner for one family application when the family offers one to promote
// (kPromotedAppIds, first eligible one); and an empty closing section, which only spaces the
// version footer below.
//
// Each switch shows its preference as stored when its cell is configured (a stored value that is
// no Boolean shows the default) and writes every turn at once, as a Boolean, into its store, then
// sends its usage event with {"isOn": Boolean} and no points. Three rows carry short identifiers of
// the screen's own ("saveBackCam", "saveFrontCam", "enableFrontCameraFlip"); stores and events
// always use the full names (switchRows()). There is no save or cancel step.
//
// Made with make(), which builds the description and makes the screen its own kit delegate
// before the view loads. Main thread only; the stores it writes and the tracker it reports to
// belong to the environment, which must outlive the screen.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "Bivista_Pro/app/SwitchCell.h"
#include "Kykit2/interface/SettingsViewController.h"

namespace kykit {
class AppFamilyManager;
class Tracker;
struct TrackerName;
struct UserDefaultsName;
} // namespace kykit

namespace bivista {

class App;
class StabilizationManager;

class MySettingsViewController : public kykit::SettingsViewController,
                                 public kykit::SettingsViewControllerDelegate,
                                 public SwitchCellDelegate {
    struct Key {};

public:
    // What the screen reads and writes. The program passes the process's shared objects.
    struct Environment {
        App* app = nullptr;
        StabilizationManager* stabilization = nullptr;
        std::shared_ptr<kykit::Tracker> tracker;
        // Offers the application to promote; without one (or without a list) there is no banner.
        std::shared_ptr<const kykit::AppFamilyManager> family;
    };
    static Environment sharedEnvironment();

    // One switch row: its identifier on this screen, the key of its label in the main bundle's
    // default table, the preference it is stored under and the event a turn sends, and how its
    // value is read from and written to the environment's stores.
    struct SwitchRow {
        std::string_view identifier;
        std::string_view labelKey;
        const kykit::UserDefaultsName& storedUnder;
        const kykit::TrackerName& event;
        bool (*read)(const Environment&);
        void (*write)(const Environment&, bool);
    };
    // The six rows in display order.
    static const std::array<SwitchRow, 6>& switchRows();

    static std::shared_ptr<MySettingsViewController> make(Environment environment = sharedEnvironment());
    MySettingsViewController(Key, Environment environment);

    // Builds the description, stores it and makes the screen its own delegate.
    virtual void setupSettings();

    // A switch was turned: stores the value and sends the row's event. An identifier of no row
    // is ignored.
    void switchValueDidChange(const std::string& identifier, bool isOn) override;
    // The description has no custom rows to act on; every selection is left to the kit.
    void settingsViewController(kykit::SettingsViewController& controller, const kykit::SettingsItem& item) override;

private:
    kykit::SettingsItem switchItem(const SwitchRow& row);

    Environment m_environment;
};

} // namespace bivista
