/*
 * Builds the position picker in two steps. make constructs the panel first and only then creates
 * the tiles, because each tile's handler takes a weak pointer from shared_from_this, which fails
 * inside the constructor. A tap becomes a send of the tile's fixed PipPosition on the panel's
 * subject, and the subscriptions are stored in the panel. Placement is done only with Auto Layout:
 * chains of margins and gaps between the panel's edges, plus equal widths and heights, make the
 * nine tiles equal and fill the panel.
 */
#include "Bivista_Pro/app/PipPositionPanel.h"

#include "Bivista_Pro/engine/Constants.h"
#include "platform/combine/interface/UIControlPublisher.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"

namespace bivista {

namespace {
// kPositions[i] is the position sent by m_tiles[i]. The constraints in setupTiles assume row-major
// order: 0–2 top row, 3–5 middle, 6–8 bottom.
constexpr std::array<PipPosition, 9> kPositions{PipPosition::topLeft, PipPosition::top, PipPosition::topRight,
    PipPosition::midLeft, PipPosition::mid, PipPosition::midRight, PipPosition::bottomLeft, PipPosition::bottom,
    PipPosition::bottomRight};
} // namespace

std::shared_ptr<PipPositionPanel> PipPositionPanel::make(uikit::CGRect frame)
{
    auto panel = std::make_shared<PipPositionPanel>(Private{}, frame);
    panel->setupTiles();
    return panel;
}

PipPositionPanel::PipPositionPanel(Private, uikit::CGRect frame) : UIView(Private{}, frame) {}

std::shared_ptr<uikit::UIButton> PipPositionPanel::makeTile(PipPosition position)
{
    auto tile = uikit::UIButton::make(uikit::UIButtonType::system);
    // At 80 % of the accent colour, the preview under the panel shows through each tile.
    tile->setBackgroundColor(appAccent().withAlphaComponent(0.8));
    tile->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The handler holds the panel weakly: the panel owns the subscription, which owns the handler.
    uikit::publisher(tile, uikit::UIControlEvents::touchUpInside)
        .sink([weak = std::weak_ptr<PipPositionPanel>(std::static_pointer_cast<PipPositionPanel>(shared_from_this())),
                  position](const std::shared_ptr<uikit::UIButton>&) {
            // The position was captured by value, so each handler sends its own tile's position.
            // Once the panel is gone the lock fails and the tap is dropped.
            if (auto panel = weak.lock())
                panel->m_onSelected.send(position);
        })
        .store(m_cancellableSet);
    return tile;
}

void PipPositionPanel::setupTiles()
{
    // Clear, so the preview shows in the gaps between tiles.
    setBackgroundColor(uikit::UIColor::clear());
    for (std::size_t i = 0; i < kPositions.size(); ++i)
        m_tiles[i] = makeTile(kPositions[i]);
    // Stacking order of the tiles; they do not overlap, so it shows nowhere but in the tree.
    for (std::size_t i : {0, 1, 2, 3, 6, 4, 5, 7, 8})
        addSubview(m_tiles[i]);

    // g is both the margin to each panel edge and the gap between neighbours. A 340 pt wide panel
    // leaves 340 − 4 × 20 = 260 pt for three columns, about 86.7 pt each; heights divide the same
    // way.
    const double g = kTileSpacing;
    auto& t = m_tiles;
    // Widths are tied only in the top row, and heights only down the first column. The other tiles
    // copy their column's left and right edges and their row's top and bottom, so all nine come
    // out equal. The third column is anchored to tile 8's edges, which come out the same as tile
    // 2's.
    uikit::NSLayoutConstraint::activate({
        // First row.
        t[0]->leftAnchor().constraintEqualTo(leftAnchor(), g),
        t[0]->rightAnchor().constraintEqualTo(t[1]->leftAnchor(), -g),
        t[1]->rightAnchor().constraintEqualTo(t[2]->leftAnchor(), -g),
        t[2]->rightAnchor().constraintEqualTo(rightAnchor(), -g),
        t[0]->topAnchor().constraintEqualTo(topAnchor(), g),
        t[1]->topAnchor().constraintEqualTo(t[0]->topAnchor()),
        t[2]->topAnchor().constraintEqualTo(t[0]->topAnchor()),
        t[1]->widthAnchor().constraintEqualTo(t[0]->widthAnchor()),
        t[2]->widthAnchor().constraintEqualTo(t[0]->widthAnchor()),
        t[1]->heightAnchor().constraintEqualTo(t[0]->heightAnchor()),
        t[2]->heightAnchor().constraintEqualTo(t[0]->heightAnchor()),
        // First column.
        t[3]->leftAnchor().constraintEqualTo(t[0]->leftAnchor()),
        t[3]->rightAnchor().constraintEqualTo(t[0]->rightAnchor()),
        t[6]->leftAnchor().constraintEqualTo(t[0]->leftAnchor()),
        t[6]->rightAnchor().constraintEqualTo(t[0]->rightAnchor()),
        t[3]->heightAnchor().constraintEqualTo(t[0]->heightAnchor()),
        t[6]->heightAnchor().constraintEqualTo(t[0]->heightAnchor()),
        t[3]->topAnchor().constraintEqualTo(t[0]->bottomAnchor(), g),
        t[6]->topAnchor().constraintEqualTo(t[3]->bottomAnchor(), g),
        t[6]->bottomAnchor().constraintEqualTo(bottomAnchor(), -g),
        // Second and third rows.
        t[4]->topAnchor().constraintEqualTo(t[3]->topAnchor()),
        t[4]->bottomAnchor().constraintEqualTo(t[3]->bottomAnchor()),
        t[5]->topAnchor().constraintEqualTo(t[3]->topAnchor()),
        t[5]->bottomAnchor().constraintEqualTo(t[3]->bottomAnchor()),
        t[7]->topAnchor().constraintEqualTo(t[6]->topAnchor()),
        t[7]->bottomAnchor().constraintEqualTo(t[6]->bottomAnchor()),
        t[8]->topAnchor().constraintEqualTo(t[6]->topAnchor()),
        t[8]->bottomAnchor().constraintEqualTo(t[6]->bottomAnchor()),
        // Second and third columns.
        t[4]->leftAnchor().constraintEqualTo(t[1]->leftAnchor()),
        t[4]->rightAnchor().constraintEqualTo(t[1]->rightAnchor()),
        t[7]->leftAnchor().constraintEqualTo(t[1]->leftAnchor()),
        t[7]->rightAnchor().constraintEqualTo(t[1]->rightAnchor()),
        t[2]->leftAnchor().constraintEqualTo(t[8]->leftAnchor()),
        t[2]->rightAnchor().constraintEqualTo(t[8]->rightAnchor()),
        t[5]->leftAnchor().constraintEqualTo(t[8]->leftAnchor()),
        t[5]->rightAnchor().constraintEqualTo(t[8]->rightAnchor()),
    });
}

} // namespace bivista
