#pragma once
// Inside the interface layer only: Auto Layout over the layout solver. A pass builds one system
// for a whole view tree: four unknowns (left, top, width, height in the root's space) for every
// view and guide that a constraint or a constrained view reaches, plus the relations that tie
// each one to its superview (fixed for views that translate their autoresizing mask), the
// intrinsic sizes with their hugging and compression-resistance priorities, the views' own
// guides (margins, safe area) and every active constraint of the tree. The solution places each
// constrained view (its centre and size; its transform stays). Required relations that cannot
// all hold are logged with the ones broken. Main thread only.

#include "platform/uikit/interface/UIView.h"

namespace uikit::detail {

class LayoutEngine {
public:
    // Solves the tree under `root` and sets the frames of its constrained views and guides.
    static void layOut(UIView& root);
    // The size the subtree of constraints gives `view` drawn toward `target` (systemLayoutSizeFitting).
    static CGSize fittingSize(UIView& view, CGSize target, UILayoutPriority horizontal, UILayoutPriority vertical);
    // True while layOut sets frames.
    static bool isApplying();
};

} // namespace uikit::detail
