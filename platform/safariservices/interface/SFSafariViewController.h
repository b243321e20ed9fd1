#pragma once
// A web page. The desktop shows web pages in the user's browser, so this screen has the
// application open its URL (UIApplication::open) once, when it first appears, tells its delegate
// whether that worked, and then dismisses itself; when no browser could be started it logs that
// (category "Web") and gives way at once to the application's card that says so
// (OpenFailureViewController), as every failed opening does. Only https pages are opened: an
// http, file or any other URL is refused before anything starts, with one log line (category
// "Web") and the error shown on the sheet, which stays until the user closes it (Esc). No web
// engine is linked. Main thread only.

#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/interface/HandOverStatusView.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace safariservices {

class SFSafariViewController;

class SFSafariViewControllerDelegate {
public:
    virtual ~SFSafariViewControllerDelegate() = default;
    // The page went to the browser (true), or was refused or the browser could not be started.
    virtual void safariViewControllerDidCompleteInitialLoad(SFSafariViewController&, bool /*didLoadSuccessfully*/) {}
};

class SFSafariViewController : public uikit::UIViewController {
public:
    static std::shared_ptr<SFSafariViewController> make(foundation::URL url);

    const foundation::URL& url() const { return m_url; }
    void setDelegate(std::weak_ptr<SFSafariViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The sheet's line: where the page went, or why it was refused (for tests and screenshots).
    std::shared_ptr<uikit::UILabel> statusLabel() const { return m_statusView ? m_statusView->statusLabel() : nullptr; }
    // Shown with a failure: closes the sheet.
    std::shared_ptr<uikit::UIButton> closeButton() const { return m_statusView ? m_statusView->closeButton() : nullptr; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

    explicit SFSafariViewController(foundation::URL url) : m_url(std::move(url)) {}

private:
    // Tells the delegate that the page was refused (it never went to the browser).
    void reportRefusal();

    foundation::URL m_url;
    std::weak_ptr<SFSafariViewControllerDelegate> m_delegate;
    std::shared_ptr<uikit::HandOverStatusView> m_statusView;
    bool m_opened = false;
};

} // namespace safariservices
