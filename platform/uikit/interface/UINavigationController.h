#pragma once
// A stack of screens with a navigation bar: the top screen's view fills the space below the bar
// and only the top screen appears; pushing and popping move the others in and out of sight, with
// their appearance calls. Transitions take effect at once (the completion of an animated one as
// well). Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UINavigationBar.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class UINavigationController : public UIViewController {
public:
    static std::shared_ptr<UINavigationController> make(std::shared_ptr<UIViewController> root = nullptr);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return children(); }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, Animated animated);
    void pushViewController(const std::shared_ptr<UIViewController>& controller, Animated animated);
    std::shared_ptr<UIViewController> topViewController() const;

    std::shared_ptr<UINavigationBar> navigationBar();

    // The top screen's navigation item or title changed.
    void navigationItemChanged();

    void loadView() override;

protected:
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

private:
    // The screen taken off; none when only the root is left.
    std::shared_ptr<UIViewController> popViewController(Animated animated);
    void show(const std::shared_ptr<UIViewController>& leaving, Animated animated);
    void layOut(UIView& view);

    std::shared_ptr<UINavigationBar> m_bar;
    bool m_barHidden = false;
};

} // namespace uikit
