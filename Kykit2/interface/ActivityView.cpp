/*
 * Makes the share sheet for the given items; its completion handler ends the presentation that
 * shows it.
 */
#include "Kykit2/interface/ActivityView.h"

namespace kykit {

std::shared_ptr<uikit::UIActivityViewController> ActivityView::makeUIViewController(Context&) const
{
    auto controller = uikit::UIActivityViewController::make(activityItems);
    controller->setCompletionWithItemsHandler(
        [mode = presentationMode](std::optional<uikit::UIActivityType>, bool, const std::optional<foundation::NSError>&) {
            // dismiss() changes only this local copy, so set() writes it back through the binding.
            auto value = mode.get().get();
            value.dismiss();
            mode.get().set(value);
        });
    return controller;
}

} // namespace kykit
