#pragma once
// Alerts the house screens show: an alert-style controller with a title, a message, the given
// actions in order and, when a cancel title is given, one cancel action last. The alert is
// presented from the top of the presenter's chain of presented screens (what the presenter
// presents, and so on), so an alert that comes while another one shows is stacked over it rather
// than dropped. Any thread: the presentation is scheduled on the main queue and these calls
// return at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/uikit/interface/UIAlertController.h"

namespace kykit {

uikit::UIAlertActionPtr makeAlertAction(std::optional<std::string> title, uikit::UIAlertAction::Style style,
    uikit::UIAlertAction::Handler handler = {});

void showAlert(std::optional<std::string> title, std::string message, std::optional<std::string> cancelTitle,
    std::optional<std::vector<uikit::UIAlertActionPtr>> actions, const std::shared_ptr<uikit::UIViewController>& presenter,
    uikit::UIAlertAction::Handler cancelHandler = {});

// The message with the kit's "Okay" as the only button.
void showMessageAlert(std::string message, const std::shared_ptr<uikit::UIViewController>& presenter);
// The error's localised description with the kit's "Okay".
void showErrorAlert(const foundation::NSError& error, const std::shared_ptr<uikit::UIViewController>& presenter);

} // namespace kykit
