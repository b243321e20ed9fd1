#pragma once
// A button of a navigation bar or a toolbar: a system item (Done, Cancel, ...), a title or an
// image, or a view of its own; or a space between buttons, flexible (sharing what room is left)
// or fixed (its width). A tap sends its action to its target (held weakly) with the item as
// sender. Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/Selector.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIBarButtonItem : public UIResponder, public std::enable_shared_from_this<UIBarButtonItem> {
public:
    enum class SystemItem { done, cancel, edit, save, add, close, action, flexibleSpace, fixedSpace };
    enum class Style { plain, done };

    static std::shared_ptr<UIBarButtonItem> make(SystemItem item, const std::shared_ptr<UIResponder>& target, Selector action);
    static std::shared_ptr<UIBarButtonItem> make(std::string title, Style style, const std::shared_ptr<UIResponder>& target, Selector action);
    static std::shared_ptr<UIBarButtonItem> make(UIImagePtr image, Style style, const std::shared_ptr<UIResponder>& target, Selector action);
    static std::shared_ptr<UIBarButtonItem> make(std::shared_ptr<UIView> customView);

    // The shown title ("Done" for the system Done item).
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    UIImagePtr image() const { return m_image; }
    Style style() const { return m_style; }
    std::optional<SystemItem> systemItem() const { return m_systemItem; }
    std::shared_ptr<UIView> customView() const { return m_customView; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // A fixed space's width, or a button's when positive (its own otherwise).
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    // The colour of the title or template image; none takes the bar's tint.
    std::optional<UIColor> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<UIColor> color) { m_tintColor = color; }
    bool isSpace() const { return m_systemItem == SystemItem::flexibleSpace || m_systemItem == SystemItem::fixedSpace; }
    std::shared_ptr<UIResponder> target() const { return m_action.target.lock(); }
    const Selector& action() const { return m_action.action; }

    // What a tap does: the action to the target, when enabled.
    void sendAction();

private:
    struct Private {};

public:
    explicit UIBarButtonItem(Private) {}

private:
    std::string m_title;
    UIImagePtr m_image;
    Style m_style = Style::plain;
    std::optional<SystemItem> m_systemItem;
    std::shared_ptr<UIView> m_customView;
    bool m_enabled = true;
    double m_width = 0;
    std::optional<UIColor> m_tintColor;
    TargetAction m_action;
};

using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

} // namespace uikit
