#pragma once
// The mail composer shown from a declarative view, usually inside a sheet, addressed to
// `recipients` with `subject` and no body. The desktop hands the mail to the user's mail program
// (a mailto: URL) as soon as the composer is made; whatever the outcome, its coordinator ends the
// presentation that shows this view, so the sheet's Boolean is false again at once. Ask
// MFMailComposeViewController::canSendMail() before offering it. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/messageui/interface/MFMailComposeViewController.h"
#include "platform/swiftui/SwiftUI.h"

namespace kykit {

struct MailComposeView;

// The composer's delegate: any outcome closes the composer; the result and error are not shown.
class MailComposeViewCoordinator : public messageui::MFMailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinish(messageui::MFMailComposeViewController& controller,
        messageui::MFMailComposeResult result, const std::optional<foundation::NSError>& error) override;
    // The presentation to end when the composer was not presented by itself.
    swiftui::Binding<swiftui::PresentationMode> presentationMode =
        swiftui::Binding<swiftui::PresentationMode>::constant(swiftui::PresentationMode());
};

struct MailComposeView
    : swiftui::UIViewControllerRepresentable<MailComposeView, messageui::MFMailComposeViewController, MailComposeViewCoordinator> {
    using Coordinator = MailComposeViewCoordinator;

    std::string subject;
    std::vector<std::string> recipients;

    MailComposeView(std::string subject, std::vector<std::string> recipients)
        : subject(std::move(subject)), recipients(std::move(recipients)) {}

    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    std::shared_ptr<messageui::MFMailComposeViewController> makeUIViewController(Context& context) const;
};

} // namespace kykit
