#include "Bivista_Pro/engine/LayoutManager.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NoDestructor.h"

namespace bivista {

const std::shared_ptr<LayoutManager>& LayoutManager::shared()
{
    // Never destroyed: the composer may still read it on its own queue while the program ends.
    static const foundation::NoDestructor<std::shared_ptr<LayoutManager>> instance(
        std::make_shared<LayoutManager>(foundation::UserDefaults::standard()));
    return *instance;
}

LayoutManager::LayoutManager(std::shared_ptr<foundation::UserDefaults> defaults)
    : m_lastUsedLayout(kykit::UserDefaultsName("layoutMode"), LayoutMode::pipSquare, defaults)
    , m_lastUsedLayoutSwitch(kykit::UserDefaultsName("switchLayout"), LayoutSwitch::ab, defaults)
    , m_lastUsedPipPosition(kykit::UserDefaultsName("pipPosition"), PipPosition::topRight, defaults)
{
    // Through the full write, so the entries are written back (an unusable one becomes the default).
    setLayout(lastUsedLayout());
    setLayoutSwitch(lastUsedLayoutSwitch());
    setPipPosition(lastUsedPipPosition());
}

void LayoutManager::setLayout(LayoutMode value)
{
    m_layout.set(value);
    setLastUsedLayout(m_layout.value());
}

void LayoutManager::setLayoutSwitch(LayoutSwitch value)
{
    m_layoutSwitch.set(value);
    setLastUsedLayoutSwitch(m_layoutSwitch.value());
}

void LayoutManager::setPipPosition(PipPosition value)
{
    m_pipPosition.set(value);
    setLastUsedPipPosition(m_pipPosition.value());
}

} // namespace bivista
