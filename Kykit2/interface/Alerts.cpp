/*
 * Builds alert-style controllers and schedules their presentation on the main queue. The wrappers
 * below narrow showAlert down to a message, or an error, with one "Okay" button. Each call makes a
 * fresh controller, so two calls never share one alert.
 */
#include "Kykit2/interface/Alerts.h"

#include "Kykit2/services/Localization.h"
#include "platform/foundation/DispatchQueue.h"

namespace kykit {

using uikit::UIAlertAction;
using uikit::UIAlertController;

uikit::UIAlertActionPtr makeAlertAction(std::optional<std::string> title, UIAlertAction::Style style, UIAlertAction::Handler handler)
{
    return UIAlertAction::make(std::move(title), style, std::move(handler));
}

void showAlert(std::optional<std::string> title, std::string message, std::optional<std::string> cancelTitle,
    std::optional<std::vector<uikit::UIAlertActionPtr>> actions, const std::shared_ptr<uikit::UIViewController>& presenter,
    UIAlertAction::Handler cancelHandler)
{
    auto alert = UIAlertController::make(std::move(title), std::move(message), UIAlertController::Style::alert);
    // The given actions go in first, so the cancel action always lands last; with no cancel title,
    // none is added and cancelHandler goes unused.
    if (actions)
        for (const auto& action : *actions)
            alert->addAction(action);
    if (cancelTitle)
        alert->addAction(makeAlertAction(std::move(cancelTitle), UIAlertAction::Style::cancel, std::move(cancelHandler)));
    // The walk up the chain runs when the block runs, not at the call, so it also sees screens
    // presented after showAlert returned. The block holds the presenter and the alert until then.
    foundation::DispatchQueue::main()->async([presenter, alert] {
        // The screen on top of what the presenter shows: an alert already up presents the next.
        auto top = presenter;
        while (auto next = top->presentedViewController())
            top = next;
        top->present(alert, uikit::Animated::yes);
    });
}

void showMessageAlert(std::string message, const std::shared_ptr<uikit::UIViewController>& presenter)
{
    // No title and no extra actions, so the localised "Okay" cancel action, with no handler, is
    // the only button.
    showAlert(std::nullopt, std::move(message), libraryLocalizedString("Okay", "Pack-1"), std::nullopt, presenter);
}

void showErrorAlert(const foundation::NSError& error, const std::shared_ptr<uikit::UIViewController>& presenter)
{
    showMessageAlert(error.localizedDescription(), presenter);
}

} // namespace kykit
