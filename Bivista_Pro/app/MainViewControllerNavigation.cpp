#include "Bivista_Pro/app/MainViewController.h"

#include "Bivista_Pro/app/MySettingsViewController.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/StabilizationManager.h"
#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"

// The screen's ways out: the application's settings and the photo library.

namespace bivista {

void MainViewController::attachNavigationActions()
{
    auto self = shared_from_this();
    const auto& c = *m_controls;
    c.settingsButton->addTarget(self, uikit::Selector::make<&MainViewController::tapSettings>("tapSettings:"),
        uikit::UIControlEvents::touchUpInside);
    auto tap = uikit::UITapGestureRecognizer::make();
    tap->addTarget(self, uikit::Selector::make<&MainViewController::openLastSavedMedia>("openLastSavedMedia:"));
    c.lastTakenImageView->addGestureRecognizer(tap);
}

void MainViewController::tapSettings()
{
    foundation::DispatchQueue::main()->assertCurrent();
    // The settings write the stores this screen and its camera read: the screen's own settings
    // object and tracker, and the stabilisation switch the capture session follows.
    auto settings = MySettingsViewController::make({m_environment.app, &StabilizationManager::shared(), m_environment.tracker,
        kykit::AppFamilyManager::shared()});
    present(uikit::UINavigationController::make(settings), uikit::Animated::yes);
    m_environment.tracker->track(EventName::tapSettings);
}

void MainViewController::openLastSavedMedia()
{
    openPhotoLibrary(kPhotoLibraryAddress);
}

void MainViewController::openPhotoLibrary(std::string_view address)
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (auto url = foundation::URL::parse(address))
        uikit::UIApplication::shared().open(*url);
    m_environment.tracker->track(EventName::tapLastSaved);
}

} // namespace bivista
