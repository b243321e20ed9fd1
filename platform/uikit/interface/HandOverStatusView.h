#pragma once
// What a screen that hands its work to another program (the mail program, the browser) shows
// meanwhile: one centred line of status on white, and a Close button that appears when the
// hand-over failed, so the user learns why and can leave. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class HandOverStatusView : public UIView {
public:
    // `close` runs on a tap of Close (the screen dismisses itself there).
    static std::shared_ptr<HandOverStatusView> make(std::string status, std::function<void()> close);
    HandOverStatusView(Private, std::string status, std::function<void()> close);

    // Says why the hand-over failed and offers Close.
    void showFailure(std::string why);

    const std::shared_ptr<UILabel>& statusLabel() const { return m_status; }
    const std::shared_ptr<UIButton>& closeButton() const { return m_close; }

    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> m_status;
    std::shared_ptr<UIButton> m_close;
};

} // namespace uikit
