/*
 * Stores the title and lets a subclass react through titleChanged.
 */
#include "platform/uikit/interface/UIScene.h"

namespace uikit {

void UIScene::setTitle(std::string title)
{
    m_title = std::move(title);
    titleChanged();
}

} // namespace uikit
