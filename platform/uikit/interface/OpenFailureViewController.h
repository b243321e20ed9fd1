#pragma once
// The card that tells a person why something they asked to open did not open
// (UIApplication::open): the sentence naming what could not be opened and why, with Close under
// it, on the hand-over screens' own card (HandOverStatusView, as the browser's and the mail
// program's sheets show their failures), presented as a sheet. The first window made key puts
// presentOverKeyWindow in place as the application's open-failure presenter, so every failed
// opening anywhere in the program shows here. Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/interface/HandOverStatusView.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class OpenFailureViewController : public UIViewController {
public:
    static std::shared_ptr<OpenFailureViewController> make(std::string why);
    explicit OpenFailureViewController(std::string why) : m_why(std::move(why)) {}

    // The card's sentence and its Close button (for tests and screenshots); made with the view.
    std::shared_ptr<UILabel> statusLabel() const { return m_statusView ? m_statusView->statusLabel() : nullptr; }
    std::shared_ptr<UIButton> closeButton() const { return m_statusView ? m_statusView->closeButton() : nullptr; }

    void loadView() override;

    // Presents a card saying `why` over the screen on top of the key window, the one a person
    // looks at (once a screen still leaving is gone); with no key window, nothing shows.
    static void presentOverKeyWindow(const std::string& why);

private:
    std::string m_why;
    std::shared_ptr<HandOverStatusView> m_statusView;
};

} // namespace uikit
