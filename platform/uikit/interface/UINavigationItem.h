#pragma once
// What a screen shows in the navigation bar while it is on top: a title (the screen's own title
// when none is set), bar button items left and right, and whether the back button shows. Every
// view controller has one; a change shows at once in the bar that shows it. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIBarButtonItem.h"

namespace uikit {

class UINavigationItem {
public:
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title);
    UIBarButtonItemPtr leftBarButtonItem() const { return m_left.empty() ? nullptr : m_left.front(); }
    void setLeftBarButtonItem(UIBarButtonItemPtr item);
    UIBarButtonItemPtr rightBarButtonItem() const { return m_right.empty() ? nullptr : m_right.front(); }
    void setRightBarButtonItem(UIBarButtonItemPtr item);
    // Right items, the first one outermost.
    const std::vector<UIBarButtonItemPtr>& rightBarButtonItems() const { return m_right; }
    bool hidesBackButton() const { return m_hidesBack; }
    // The back button's title on the screen above this one (this one's title when none).
    const std::optional<std::string>& backButtonTitle() const { return m_backTitle; }

    // The bar that shows the item hears of changes here.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void changed()
    {
        if (m_changed)
            m_changed();
    }

    std::optional<std::string> m_title;
    std::vector<UIBarButtonItemPtr> m_left;
    std::vector<UIBarButtonItemPtr> m_right;
    bool m_hidesBack = false;
    std::optional<std::string> m_backTitle;
    std::function<void()> m_changed;
};

inline void UINavigationItem::setTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    changed();
}

inline void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item)
{
    m_left.clear();
    if (item)
        m_left.push_back(std::move(item));
    changed();
}

inline void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item)
{
    m_right.clear();
    if (item)
        m_right.push_back(std::move(item));
    changed();
}

} // namespace uikit
