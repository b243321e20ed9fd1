#pragma once
// A primary screen beside a secondary one: at 600 points wide and more both show, the primary a
// column of 320 points on the left; narrower, only the secondary (the primary when there is no
// secondary). Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class UISplitViewController : public UIViewController {
public:
    static constexpr double kPrimaryWidth = 320;
    static constexpr double kSideBySideWidth = 600;

    static std::shared_ptr<UISplitViewController> make();

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return children(); }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);

    void loadView() override;

protected:
    std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const override;

private:
    // Whether only one column shows at the current width.
    bool isCollapsed() const;
    std::vector<std::shared_ptr<UIViewController>> shown() const;
    void place(const std::vector<std::shared_ptr<UIViewController>>& before);
    void layOut(UIView& view);

    // The columns in the view now (a width change across the limit changes them).
    std::vector<std::shared_ptr<UIViewController>> m_placed;
};

} // namespace uikit
