/*
 * Runs a mail composer that writes no mail itself. On its first appearance it opens the URL from
 * mailtoURL() through URLOpener. It reports sent when the open succeeds, and otherwise reports
 * failed with an NSError and shows the failure in its status view. finish delivers the result on
 * the main queue at a later turn. With no delegate, only a successful and presented controller
 * dismisses itself; a failed one stays up until the status view's action dismisses it.
 */
#include "platform/messageui/interface/MFMailComposeViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/messageui/MailAvailability.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/HandOverStatusView.h"
#include "platform/foundation/NoDestructor.h"

namespace messageui {

using namespace uikit;

namespace {

const foundation::OSLog& mailLog()
{
    // Never destroyed, so logging keeps working during teardown at exit.
    static const foundation::NoDestructor<foundation::OSLog> log("", "Mail");
    return *log;
}

} // namespace

bool MFMailComposeViewController::canSendMail()
{
    return messageui::canSendMail();
}

std::shared_ptr<MFMailComposeViewController> MFMailComposeViewController::make()
{
    return std::make_shared<MFMailComposeViewController>();
}

void MFMailComposeViewController::loadView()
{
    // Captures a weak reference, so the status view does not keep the controller alive. Once the
    // controller is gone the action does nothing.
    m_statusView = uikit::HandOverStatusView::make("Opening your mail program…", [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->dismiss(Animated::yes);
    });
    setView(m_statusView);
}

void MFMailComposeViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    // The URL is opened only once, even if the view appears again after being covered.
    if (m_handedOver)
        return;
    m_handedOver = true;
    const foundation::URL url = mailtoURL();
    // "sent" here means only that a mail program was started, not that any mail went out.
    if (services::URLOpener::shared().open(url)) {
        finish(MFMailComposeResult::sent, std::nullopt);
        return;
    }
    foundation::writeLog(mailLog(), foundation::OSLogType::error, "No mail program could be started for " + url.absoluteString());
    // The failure is shown only when loadView has made the status view.
    if (m_statusView)
        m_statusView->showFailure("No mail program could be started.");
    finish(MFMailComposeResult::failed,
        foundation::NSError(MFMailComposeErrorDomain, 1,
            foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList("No mail program could be started.")}}));
}

void MFMailComposeViewController::finish(MFMailComposeResult result, std::optional<foundation::NSError> error)
{
    // Told at the next turn, as the phone's composer answers after its own sheet settled.
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), result, error = std::move(error)] {
        // The controller may be gone by the next turn; in that case nothing is reported.
        auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock());
        if (!self)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->mailComposeControllerDidFinish(*self, result, error);
        else if (result == MFMailComposeResult::sent && self->presentingViewController())
            self->dismiss(Animated::yes);
    });
}

} // namespace messageui
