#pragma once
// A view that shows an effect over what lies behind it, with its own content on top.
//
// With a blur it draws a blurred copy of everything its window draws behind it (the views before
// it in drawing order, not its own subviews nor views above it), tinted by the style: dark
// darkens, light and extra light lighten. The copy is taken again at most 10 times a second, on
// the platform clock, while the view is in a window and shown (ManualRunLoop drives it in
// tests), and the drawing changes only when what lies behind changed. With a vibrancy effect the
// content view's drawing is blended over what lies behind it so that the colours show through.
// With no effect it draws nothing of its own.
//
// Put subviews into contentView, which always fills the view. Main thread only.

#include <cstddef>
#include <memory>

#include "platform/foundation/Timer.h"
#include "platform/uikit/interface/UIView.h"
#include "platform/uikit/interface/UIVisualEffect.h"

namespace uikit {

namespace detail {
struct Backdrop;
}

class UIVisualEffectView : public UIView {
public:
    static constexpr double kRefreshInterval = 0.1;
    // The blur's reach on either side, in points.
    static constexpr double kBlurRadius = 16;

    static std::shared_ptr<UIVisualEffectView> make(std::shared_ptr<UIVisualEffect> effect);
    ~UIVisualEffectView() override;

    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }

    // How often the blur was redrawn from a new copy of what lies behind (tests, measurements).
    std::size_t backdropUpdateCount() const { return m_updates; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void setHidden(bool hidden) override;

    UIVisualEffectView(Private, std::shared_ptr<UIVisualEffect> effect);

protected:
    void drawContents(CGContext& context) override;

private:
    void applyEffect();
    void updateRefreshing();
    void refresh();

    std::shared_ptr<UIVisualEffect> m_effect;
    std::shared_ptr<UIView> m_contentView;
    std::unique_ptr<detail::Backdrop> m_backdrop;
    std::shared_ptr<foundation::Timer> m_timer;
    std::size_t m_updates = 0;
};

using UIVisualEffectViewPtr = std::shared_ptr<UIVisualEffectView>;

} // namespace uikit
