#pragma once
// The UIView that shows a declarative view: it evaluates the root view into its own subviews,
// proposes its bounds to it and centres what the root chooses. After a State, an observed object
// or the root view changes, it evaluates again on the next turn of the main loop; views that stay
// are kept and updated in place; so it does when it comes into a window (where sheets can be
// presented). It owns the whole tree (states included), so it keeps working
// when the controller that made it is gone. Main thread only; made with `make`.

#include <memory>

#include "platform/swiftui/Environment.h"
#include "platform/swiftui/View.h"
#include "platform/uikit/interface/UIView.h"

namespace swiftui {

namespace detail {
class Host;
}

class UIHostingView : public uikit::UIView {
public:
    static std::shared_ptr<UIHostingView> make(AnyView rootView, EnvironmentValues environment = {});
    ~UIHostingView() override;

    const AnyView& rootView() const { return m_rootView; }
    // Shows another root view from the next turn of the main loop on.
    void setRootView(AnyView rootView);
    // Evaluates now whatever waits for the next turn.
    void updateNow();

    // What the root view chooses for `size` (an open axis: zero or less).
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void didMoveToWindow() override;

    // How many times the tree has been evaluated.
    int evaluationCount() const;

    explicit UIHostingView(Private);

private:
    AnyView m_rootView;
    std::shared_ptr<detail::Host> m_host;
};

using UIHostingViewPtr = std::shared_ptr<UIHostingView>;

} // namespace swiftui
