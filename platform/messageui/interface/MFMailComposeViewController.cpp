#include "platform/messageui/interface/MFMailComposeViewController.h"

#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/messageui/MailAvailability.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/detail/ClosureView.h"

namespace messageui {

using namespace uikit;

namespace {

const foundation::OSLog& mailLog()
{
    static const foundation::OSLog log("", "Mail");
    return log;
}

// Drops the markup of an HTML body: a mailto: URL carries text only.
std::string textOfHTML(std::string_view html)
{
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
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

void MFMailComposeViewController::setMessageBody(std::string body, BodyFormat format)
{
    m_draft.body = format == BodyFormat::html ? textOfHTML(body) : std::move(body);
}

void MFMailComposeViewController::loadView()
{
    auto view = detail::ClosureView::make([weak = weak_from_this()](UIView& v) {
        auto self = std::static_pointer_cast<MFMailComposeViewController>(weak.lock());
        if (!self)
            return;
        const CGRect b = v.bounds();
        const double width = std::max(0.0, b.width - 40);
        const double height = self->m_status->sizeThatFits({width, 0}).height;
        self->m_status->setFrame({20, std::round((b.height - height) / 2), width, height});
        self->m_close->setFrame({std::round((b.width - 120) / 2), std::round((b.height + height) / 2) + 16, 120, 44});
    });
    view->setBackgroundColor(UIColor::white());
    m_status = UILabel::make();
    m_status->setFont(UIFont::systemFont(17));
    m_status->setTextAlignment(NSTextAlignment::center);
    m_status->setNumberOfLines(0);
    m_status->setText("Opening your mail program…");
    view->addSubview(m_status);
    m_close = UIButton::make(UIButtonType::system);
    m_close->setTitle("Close", UIControlState::normal);
    m_close->titleLabel()->setFont(UIFont::systemFont(17, UIFont::Weight::semibold));
    m_close->setHidden(true);
    m_close->addAction([weak = weak_from_this()](UIControl&) {
        if (auto self = weak.lock())
            self->dismiss(Animated::yes);
    }, UIControlEvents::touchUpInside);
    view->addSubview(m_close);
    setView(view);
}

void MFMailComposeViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    if (m_handedOver)
        return;
    m_handedOver = true;
    const foundation::URL url = mailtoURL();
    if (services::URLOpener::shared().open(url)) {
        finish(MFMailComposeResult::sent, std::nullopt);
        return;
    }
    foundation::writeLog(mailLog(), foundation::OSLogType::error, "No mail program could be started for " + url.absoluteString());
    if (m_status) {
        m_status->setText("No mail program could be started.");
        m_close->setHidden(false);
        view()->setNeedsLayout();
    }
    finish(MFMailComposeResult::failed,
        foundation::NSError(MFMailComposeErrorDomain, 1,
            foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList("No mail program could be started.")}}));
}

void MFMailComposeViewController::finish(MFMailComposeResult result, std::optional<foundation::NSError> error)
{
    // Told at the next turn, as the phone's composer answers after its own sheet settled.
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), result, error = std::move(error)] {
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
