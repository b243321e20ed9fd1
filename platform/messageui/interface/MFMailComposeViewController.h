#pragma once
// The mail composer. The desktop has no composer of ours: the mail goes to the user's own mail
// program as a mailto: URL (MailtoURL.h) through the application's URL opener
// (services::URLOpener), handed over once, when the composer first appears. The composer then
// tells its delegate, at the next turn of the main queue: `sent` when the mail program took the
// mail, `failed` with an error (domain "MFMailComposeErrorDomain", code 1) and one log line
// (category "Mail") when it could not be started. Dismissing the finished composer is the
// delegate's; a composer without a delegate dismisses itself once the mail is handed over, and
// otherwise stays to show why (Esc closes it).
//
// Ask canSendMail() first, as on the phone: it follows the platform setting "canSendMail", else
// whether the desktop has a mail program (MailAvailability.h). Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/messageui/MailtoURL.h"
#include "platform/uikit/interface/HandOverStatusView.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace messageui {

inline constexpr const char* MFMailComposeErrorDomain = "MFMailComposeErrorDomain";

enum class MFMailComposeResult { cancelled, saved, sent, failed };

class MFMailComposeViewController;

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MFMailComposeViewController& controller, MFMailComposeResult result,
        const std::optional<foundation::NSError>& error) = 0;
};

class MFMailComposeViewController : public uikit::UIViewController {
public:
    static bool canSendMail();
    static std::shared_ptr<MFMailComposeViewController> make();

    void setToRecipients(std::vector<std::string> recipients) { m_draft.toRecipients = std::move(recipients); }
    void setSubject(std::string subject) { m_draft.subject = std::move(subject); }

    // Held weakly.
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The URL the mail program receives.
    foundation::URL mailtoURL() const { return messageui::mailtoURL(m_draft); }
    // The line the sheet shows while the mail program takes over (for tests and screenshots).
    std::shared_ptr<uikit::UILabel> statusLabel() const { return m_statusView ? m_statusView->statusLabel() : nullptr; }
    // Shown with a failure: closes the sheet.
    std::shared_ptr<uikit::UIButton> closeButton() const { return m_statusView ? m_statusView->closeButton() : nullptr; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void finish(MFMailComposeResult result, std::optional<foundation::NSError> error);

    MailDraft m_draft;
    std::weak_ptr<MFMailComposeViewControllerDelegate> m_delegate;
    std::shared_ptr<uikit::HandOverStatusView> m_statusView;
    bool m_handedOver = false;
};

} // namespace messageui
