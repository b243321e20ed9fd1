#pragma once
// The one shared model of how the two camera pictures are composed: the layout, the order of the
// cameras, the cell of the picture-in-picture window, and whether the position grid is shown.
//
// The first three survive a restart: every assignment is published and then written through to its
// preference ("layoutMode", "switchLayout", "pipPosition", holding the raw values), and the model
// starts from the stored values. Starting assigns each stored value through the full write, so every
// start writes the three entries back: a missing or unusable entry is replaced by the default's raw
// value. `showPipGrid` is never stored and starts false.
//
// Threads: the interface writes on the main thread; the composer reads layout, layoutSwitch and
// pipPosition on its own queue for every frame. Each value is one small enumeration held in a
// lock-free atomic, so a read gives the whole old or the whole new value and never touches the
// preferences. Deliveries run on the assigning thread; subscribers that touch the interface move
// them to the main run loop with receiveOn.
//
// Shared: the camera screen and every Composer that reads it hold it by std::shared_ptr.

#include <memory>

#include "Bivista_Pro/engine/LayoutMode.h"
#include "Bivista_Pro/engine/LayoutSwitch.h"
#include "Bivista_Pro/engine/PipPosition.h"
#include "Kykit2/services/UserDefaultsStore.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/Published.h"

namespace foundation {
class UserDefaults;
}

namespace bivista {

class LayoutManager {
public:
    // The shared instance over the standard user defaults, created once at first use and never
    // destroyed.
    static const std::shared_ptr<LayoutManager>& shared();

    // A model over the given user defaults; only `shared` and tests make one.
    explicit LayoutManager(std::shared_ptr<foundation::UserDefaults> defaults);
    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    // The stored values, read and written through the preferences (the initialiser and the
    // write-through use them; a read never writes).
    LayoutMode lastUsedLayout() const { return m_lastUsedLayout.wrappedValue(); }
    void setLastUsedLayout(LayoutMode value) { m_lastUsedLayout.setWrappedValue(value); }
    LayoutSwitch lastUsedLayoutSwitch() const { return m_lastUsedLayoutSwitch.wrappedValue(); }
    void setLastUsedLayoutSwitch(LayoutSwitch value) { m_lastUsedLayoutSwitch.setWrappedValue(value); }
    PipPosition lastUsedPipPosition() const { return m_lastUsedPipPosition.wrappedValue(); }
    void setLastUsedPipPosition(PipPosition value) { m_lastUsedPipPosition.setWrappedValue(value); }

    // The published values. A write publishes (subscribers run now, on this thread, and still read
    // the old value), then stores; showPipGrid only publishes.
    LayoutMode layout() const { return m_layout.value(); }
    void setLayout(LayoutMode value);
    LayoutSwitch layoutSwitch() const { return m_layoutSwitch.value(); }
    void setLayoutSwitch(LayoutSwitch value);
    PipPosition pipPosition() const { return m_pipPosition.value(); }
    void setPipPosition(PipPosition value);
    bool showPipGrid() const { return m_showPipGrid.value(); }
    void setShowPipGrid(bool value) { m_showPipGrid.set(value); }

    // A subscriber receives the current value at once, then every assignment (equal values too).
    combine::AnyPublisher<LayoutMode> layoutPublisher() const { return m_layout.publisher(); }
    combine::AnyPublisher<LayoutSwitch> layoutSwitchPublisher() const { return m_layoutSwitch.publisher(); }
    combine::AnyPublisher<PipPosition> pipPositionPublisher() const { return m_pipPosition.publisher(); }
    combine::AnyPublisher<bool> showPipGridPublisher() const { return m_showPipGrid.publisher(); }

private:
    kykit::UserDefaultsRawStore<LayoutMode> m_lastUsedLayout;
    kykit::UserDefaultsRawStore<LayoutSwitch> m_lastUsedLayoutSwitch;
    kykit::UserDefaultsRawStore<PipPosition> m_lastUsedPipPosition;
    combine::Published<LayoutMode> m_layout{LayoutMode::pipSquare};
    combine::Published<LayoutSwitch> m_layoutSwitch{LayoutSwitch::ab};
    combine::Published<PipPosition> m_pipPosition{PipPosition::topRight};
    combine::Published<bool> m_showPipGrid{false};
};

} // namespace bivista
