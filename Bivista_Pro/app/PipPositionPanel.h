#pragma once
// The 3 × 3 grid the camera screen lays over the preview while the user picks where the
// picture-in-picture window goes: nine translucent tiles in the tint colour, one per PipPosition
// in its declaration order (row by row), with kTileSpacing around and between them, so the tiles
// are equal and fill the panel. Tapping a tile sends its position through `onSelected` to the
// subscribers present at that moment. The panel marks no position and never hides itself.
//
// The tiles' subscriptions live as long as the panel and hold it weakly. Main thread only; made
// with `make`.

#include <array>
#include <memory>
#include <set>

#include "Bivista_Pro/engine/PipPosition.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIView.h"

namespace bivista {

class PipPositionPanel : public uikit::UIView {
public:
    static constexpr double kTileSpacing = 20;

    static std::shared_ptr<PipPositionPanel> make(uikit::CGRect frame = {});
    PipPositionPanel(Private, uikit::CGRect frame);

    combine::PassthroughSubject<PipPosition>& onSelected() { return m_onSelected; }
    // The tile of each position, in PipPosition order.
    const std::array<std::shared_ptr<uikit::UIButton>, 9>& tiles() const { return m_tiles; }

private:
    void setupTiles();
    std::shared_ptr<uikit::UIButton> makeTile(PipPosition position);

    std::set<combine::AnyCancellable> m_cancellableSet;
    combine::PassthroughSubject<PipPosition> m_onSelected;
    std::array<std::shared_ptr<uikit::UIButton>, 9> m_tiles;
};

} // namespace bivista
