#pragma once
// A web page shown from a declarative view, usually inside a sheet. The desktop shows web pages in
// the user's browser: the wrapped SFSafariViewController hands the https URL to the URL opener as
// soon as it is made, and once the browser has it, the presentation that shows this view ends, so
// the sheet's Boolean is false again and the next tap opens the page again. A URL that is refused
// (not https) or a browser that cannot start leaves the sheet showing why, until the user closes
// it. Main thread only.

#include <memory>

#include "platform/foundation/URL.h"
#include "platform/safariservices/interface/SFSafariViewController.h"
#include "platform/swiftui/SwiftUI.h"

namespace kykit {

// Ends the presentation once the page has gone to the browser.
class SafariViewCoordinator : public safariservices::SFSafariViewControllerDelegate {
public:
    void safariViewControllerDidCompleteInitialLoad(safariservices::SFSafariViewController&, bool didLoadSuccessfully) override;
    swiftui::Binding<swiftui::PresentationMode> presentationMode =
        swiftui::Binding<swiftui::PresentationMode>::constant(swiftui::PresentationMode());
};

struct SafariView
    : swiftui::UIViewControllerRepresentable<SafariView, safariservices::SFSafariViewController, SafariViewCoordinator> {
    foundation::URL url;

    explicit SafariView(foundation::URL url) : url(std::move(url)) {}

    std::shared_ptr<SafariViewCoordinator> makeCoordinator() const { return std::make_shared<SafariViewCoordinator>(); }
    std::shared_ptr<safariservices::SFSafariViewController> makeUIViewController(Context& context) const;
};

} // namespace kykit
