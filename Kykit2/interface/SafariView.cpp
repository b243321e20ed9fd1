#include "Kykit2/interface/SafariView.h"

namespace kykit {

void SafariViewCoordinator::safariViewControllerDidCompleteInitialLoad(safariservices::SFSafariViewController&, bool didLoadSuccessfully)
{
    if (!didLoadSuccessfully)
        return; // the sheet stays to say why
    auto mode = presentationMode.get();
    mode.dismiss();
    presentationMode.set(mode);
}

std::shared_ptr<safariservices::SFSafariViewController> SafariView::makeUIViewController(Context& context) const
{
    auto controller = safariservices::SFSafariViewController::make(url);
    context.coordinator->presentationMode = context.environment.presentationMode;
    controller->setDelegate(context.coordinator);
    // The declarative host does not pass appearance on to the screens it wraps, and the page
    // leaves for the browser when the screen appears: it appears here, once, as it is placed.
    controller->beginAppearanceTransition(true, uikit::Animated::no);
    controller->endAppearanceTransition();
    return controller;
}

} // namespace kykit
