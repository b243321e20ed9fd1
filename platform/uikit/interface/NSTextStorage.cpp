/*
 * Keeps the layout managers attached to this storage and points each at it weakly, so a manager
 * belongs to one storage at a time.
 */
#include "platform/uikit/interface/NSTextStorage.h"

#include <algorithm>

#include "platform/uikit/interface/NSLayoutManager.h"

namespace uikit {

std::shared_ptr<NSTextStorage> NSTextStorage::make(NSAttributedString text)
{
    return std::make_shared<NSTextStorage>(std::move(text));
}

void NSTextStorage::addLayoutManager(const std::shared_ptr<NSLayoutManager>& manager)
{
    if (!manager || std::ranges::find(m_layoutManagers, manager) != m_layoutManagers.end())
        return;
    // Detaching from the previous storage first keeps the manager listed in only one storage.
    if (auto previous = manager->textStorage(); previous && previous.get() != this)
        previous->removeLayoutManager(manager);
    manager->m_storage = weak_from_this();
    m_layoutManagers.push_back(manager);
}

void NSTextStorage::removeLayoutManager(const std::shared_ptr<NSLayoutManager>& manager)
{
    // The weak link is cleared only when the manager was listed here, so removing another
    // storage's manager leaves its link alone.
    if (std::erase(m_layoutManagers, manager) > 0)
        manager->m_storage.reset();
}

} // namespace uikit
