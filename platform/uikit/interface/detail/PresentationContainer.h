#pragma once
// Inside the interface layer only: what the window puts over the presenter to show a presented
// screen: for sheets a dimmed backdrop and the screen as a card from just below the safe area's
// top, with rounded upper corners; for full-screen styles the screen over the whole window; for a
// custom style (alerts) the screen over the whole window, fading in. Fills the window.

#include <functional>
#include <memory>

#include "platform/uikit/interface/UIViewController.h"

namespace uikit::detail {

class PresentationContainer : public UIView {
public:
    static constexpr double kDuration = 0.3;
    static constexpr double kSheetTopGap = 10;

    static std::shared_ptr<PresentationContainer> make(UIModalPresentationStyle style, std::shared_ptr<UIView> content);
    PresentationContainer(Private, UIModalPresentationStyle style, std::shared_ptr<UIView> content);

    bool isSheet() const;
    void layoutSubviews() override;
    // Moves the screen in (or out) over kDuration, then calls `done`; at once without animation.
    void show(Animated animated, std::function<void()> done);
    void hide(Animated animated, std::function<void()> done);

private:
    CGRect restingFrame() const;
    CGRect awayFrame() const;

    UIModalPresentationStyle m_style;
    std::shared_ptr<UIView> m_dim;
    std::shared_ptr<UIView> m_content;
    bool m_away = true;
};

} // namespace uikit::detail
