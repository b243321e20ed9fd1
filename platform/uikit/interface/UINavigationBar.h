#pragma once
// The bar at the top of a navigation controller: the top screen's title in the middle, a back
// button ("‹" and the title of the screen below) or the left bar item on the left, the right bar
// items on the right. Its background reaches up under the safe area's top; its 44 points of
// content sit below that. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UINavigationItem.h"

namespace uikit {

class UINavigationBar : public UIView {
public:
    static constexpr double kContentHeight = 44;

    static std::shared_ptr<UINavigationBar> make();

    // Shows the item; `back` runs when the back button is tapped (no back button without it).
    void show(UINavigationItem& item, const std::string& title, const std::optional<std::string>& backTitle,
        std::function<void()> back);

    std::shared_ptr<UILabel> titleLabel() const { return m_title; }
    std::shared_ptr<UIButton> backButton() const { return m_back; }
    const std::vector<std::shared_ptr<UIButton>>& leftButtons() const { return m_left; }
    const std::vector<std::shared_ptr<UIButton>>& rightButtons() const { return m_right; }

    void layoutSubviews() override;

    explicit UINavigationBar(Private);

private:
    std::shared_ptr<UIButton> buttonFor(const UIBarButtonItemPtr& item);

    std::shared_ptr<UILabel> m_title;
    std::shared_ptr<UIButton> m_back;
    std::shared_ptr<UIView> m_hairline;
    std::vector<std::shared_ptr<UIButton>> m_left;
    std::vector<std::shared_ptr<UIButton>> m_right;
    std::vector<std::shared_ptr<UIView>> m_customViews;
};

} // namespace uikit
