#pragma once
// Screens side by side behind a tab bar: the selected screen's view fills the space above a row
// of tabs (each the screen's tab item title, or its title), and only the selected screen appears.
// Tapping a tab selects its screen. Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class UITabBarController : public UIViewController {
public:
    static constexpr double kTabBarHeight = 49;

    static std::shared_ptr<UITabBarController> make();

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return children(); }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, Animated animated);
    std::size_t selectedIndex() const { return m_selected; }
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<UIViewController> selectedViewController() const;

    void loadView() override;

protected:
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

private:
    void rebuildTabs();
    void show(const std::shared_ptr<UIViewController>& leaving);
    void layOut(UIView& view);

    std::size_t m_selected = 0;
    std::shared_ptr<UIView> m_tabBar;
    std::vector<std::shared_ptr<UIButton>> m_tabs;
};

} // namespace uikit
