#include "Kykit2/interface/MailComposeView.h"

namespace kykit {

void MailComposeViewCoordinator::mailComposeControllerDidFinish(messageui::MFMailComposeViewController& controller,
    messageui::MFMailComposeResult, const std::optional<foundation::NSError>&)
{
    if (controller.presentingViewController()) {
        controller.dismiss(uikit::Animated::yes);
        return;
    }
    auto mode = presentationMode.get();
    mode.dismiss();
    presentationMode.set(mode);
}

std::shared_ptr<messageui::MFMailComposeViewController> MailComposeView::makeUIViewController(Context& context) const
{
    auto controller = messageui::MFMailComposeViewController::make();
    context.coordinator->presentationMode = context.environment.presentationMode;
    controller->setMailComposeDelegate(context.coordinator);
    controller->setToRecipients(recipients);
    controller->setSubject(subject);
    // The declarative host does not pass appearance on to the screens it wraps, and the mail
    // leaves for the mail program when the composer appears: it appears here, once.
    controller->beginAppearanceTransition(true, uikit::Animated::no);
    controller->endAppearanceTransition();
    return controller;
}

} // namespace kykit
