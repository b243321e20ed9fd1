#include "platform/safariservices/interface/SFSafariViewController.h"

#include <cmath>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/URLSession.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/detail/ClosureView.h"

namespace safariservices {

using namespace uikit;

namespace {

const foundation::OSLog& webLog()
{
    static const foundation::OSLog log("", "Web");
    return log;
}

bool isHTTPS(const foundation::URL& url)
{
    std::string scheme = url.scheme();
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https" && url.host() && !url.host()->empty();
}

} // namespace

std::shared_ptr<SFSafariViewController> SFSafariViewController::make(foundation::URL url)
{
    return std::make_shared<SFSafariViewController>(std::move(url));
}

std::expected<void, foundation::NSError> SFSafariViewController::validate(const foundation::URL& url)
{
    if (isHTTPS(url))
        return {};
    return std::unexpected(foundation::NSError(foundation::NSURLErrorDomain, -1002,
        foundation::Dictionary{{foundation::NSLocalizedDescriptionKey,
            foundation::PropertyList("Only secure web pages (https) are opened; refused " + url.absoluteString())}}));
}

void SFSafariViewController::loadView()
{
    auto view = detail::ClosureView::make([weak = weak_from_this()](UIView& v) {
        auto self = std::static_pointer_cast<SFSafariViewController>(weak.lock());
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
    m_status->setText("Opening " + m_url.absoluteString() + " in your browser…");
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

void SFSafariViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    if (m_opened)
        return;
    m_opened = true;
    if (auto valid = validate(m_url); !valid) {
        foundation::writeLog(webLog(), foundation::OSLogType::error, valid.error().localizedDescription());
        m_status->setText(valid.error().localizedDescription());
        m_close->setHidden(false);
        view()->setNeedsLayout();
        report(false);
        return;
    }
    if (!services::URLOpener::shared().open(m_url)) {
        foundation::writeLog(webLog(), foundation::OSLogType::error, "No browser could be started for " + m_url.absoluteString());
        m_status->setText("No browser could be started for " + m_url.absoluteString());
        m_close->setHidden(false);
        view()->setNeedsLayout();
        report(false);
        return;
    }
    report(true);
}

void SFSafariViewController::report(bool loaded)
{
    foundation::DispatchQueue::main()->async([weak = weak_from_this(), loaded] {
        auto self = std::static_pointer_cast<SFSafariViewController>(weak.lock());
        if (!self)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->safariViewControllerDidCompleteInitialLoad(*self, loaded);
        // The page lives in the browser now; the sheet has nothing left to show.
        if (loaded && self->presentingViewController())
            self->dismiss(Animated::yes);
    });
}

} // namespace safariservices
