/*
 * Builds bar items through four factories, each filling a fresh item made with make_shared and a
 * private tag, so every item made here is owned by a shared pointer, as sendAction's
 * shared_from_this needs. A system item takes its title, and for Done and Save the done style,
 * from a fixed table; the other factories store the given title, image or custom view.
 */
#include "platform/uikit/interface/UIBarButtonItem.h"

namespace uikit {

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::make(SystemItem item, const std::shared_ptr<UIResponder>& target, Selector action)
{
    auto result = std::make_shared<UIBarButtonItem>(Private{});
    result->m_systemItem = item;
    result->m_action = {target, std::move(action)};
    switch (item) {
    case SystemItem::done: result->m_title = "Done"; result->m_style = Style::done; break;
    case SystemItem::cancel: result->m_title = "Cancel"; break;
    case SystemItem::edit: result->m_title = "Edit"; break;
    case SystemItem::save: result->m_title = "Save"; result->m_style = Style::done; break;
    case SystemItem::add: result->m_title = "+"; break;
    // Close and action show a single symbol character instead of a word.
    case SystemItem::close: result->m_title = "\u2715"; break;
    case SystemItem::action: result->m_title = "\u2197"; break;
    // Spaces keep an empty title and the plain style, though their target and action are still
    // stored.
    case SystemItem::flexibleSpace:
    case SystemItem::fixedSpace: break;
    }
    return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::make(std::string title, Style style, const std::shared_ptr<UIResponder>& target, Selector action)
{
    auto result = std::make_shared<UIBarButtonItem>(Private{});
    result->m_title = std::move(title);
    result->m_style = style;
    result->m_action = {target, std::move(action)};
    return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::make(UIImagePtr image, Style style, const std::shared_ptr<UIResponder>& target, Selector action)
{
    auto result = std::make_shared<UIBarButtonItem>(Private{});
    result->m_image = std::move(image);
    result->m_style = style;
    result->m_action = {target, std::move(action)};
    return result;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::make(std::shared_ptr<UIView> customView)
{
    auto result = std::make_shared<UIBarButtonItem>(Private{});
    result->m_customView = std::move(customView);
    return result;
}

void UIBarButtonItem::sendAction()
{
    if (!m_enabled)
        return;
    // Holds a strong reference for the whole call, so a target that drops the last owner of this
    // item while handling the tap does not destroy it during send.
    auto self = shared_from_this();
    m_action.send(this);
}

} // namespace uikit
