#include "platform/safariservices/interface/SFSafariViewController.h"

#include <expected>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/HandOverStatusView.h"
#include "platform/foundation/NoDestructor.h"

namespace safariservices {

using namespace uikit;

namespace {

const foundation::OSLog& webLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "Web");
    return *log;
}

// Whether a URL may be shown: https only. The error (domain "NSURLErrorDomain", code -1002)
// names the URL.
std::expected<void, foundation::NSError> validate(const foundation::URL& url)
{
    if (url.isHTTPSWithHost())
        return {};
    return std::unexpected(foundation::NSError(foundation::NSURLErrorDomain, -1002,
        foundation::Dictionary{{foundation::NSLocalizedDescriptionKey,
            foundation::PropertyList("Only secure web pages (https) are opened; refused " + url.absoluteString())}}));
}

} // namespace

std::shared_ptr<SFSafariViewController> SFSafariViewController::make(foundation::URL url)
{
    return std::make_shared<SFSafariViewController>(std::move(url));
}

void SFSafariViewController::loadView()
{
    m_statusView = uikit::HandOverStatusView::make("Opening " + m_url.absoluteString() + " in your browser…", [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->dismiss(Animated::yes);
    });
    setView(m_statusView);
}

void SFSafariViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    if (m_opened)
        return;
    m_opened = true;
    if (auto valid = validate(m_url); !valid) {
        foundation::writeLog(webLog(), foundation::OSLogType::error, valid.error().localizedDescription());
        m_statusView->showFailure(valid.error().localizedDescription());
        reportRefusal();
        return;
    }
    // The application opens it, as every other opening: a browser that cannot be started, or one
    // that fails later, is told on its card, which takes this sheet's place.
    uikit::UIApplication::shared().open(m_url, [weak = weak_from_this()](bool opened) {
        auto self = std::static_pointer_cast<SFSafariViewController>(weak.lock());
        if (!self)
            return;
        if (!opened)
            foundation::writeLog(webLog(), foundation::OSLogType::error, "No browser could be started for " + self->m_url.absoluteString());
        if (auto delegate = self->m_delegate.lock())
            delegate->safariViewControllerDidCompleteInitialLoad(*self, opened);
        // The page lives in the browser now, or the card says why not: the sheet has nothing
        // left to show. It leaves at once when the card comes, so the card is what shows.
        if (self->presentingViewController())
            self->dismiss(opened ? Animated::yes : Animated::no);
    });
}

void SFSafariViewController::reportRefusal()
{
    // Told at the next turn, as a page that went to the browser is.
    foundation::DispatchQueue::main()->async([weak = weak_from_this()] {
        auto self = std::static_pointer_cast<SFSafariViewController>(weak.lock());
        if (!self)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->safariViewControllerDidCompleteInitialLoad(*self, false);
    });
}

} // namespace safariservices
