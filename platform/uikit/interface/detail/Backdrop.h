#pragma once
// Inside the interface layer only: what a blurring view needs of what lies behind it. `capture`
// paints, at a reduced scale, everything the window draws before the view (its ancestors and
// their earlier subviews, with their transforms, opacity and clips) around the view's frame;
// `blur` spreads it with three box passes (close to a Gaussian). Main thread only.

#include <QImage>

namespace uikit {
class UIView;
}

namespace uikit::detail {

struct Backdrop {
    // Points to pixels of the copy: a quarter, which the blur hides.
    static constexpr double kScale = 0.25;

    QImage captured;
    QImage blurred;
    // The blurred image's place in the view's bounds (it reaches beyond them by the margin).
    QRectF blurredRect;
};

// What lies behind the view's frame and `margin` points around it, within the window; `region`
// is the part of the view's bounds that the image covers. Null when the view is in no window.
struct Capture {
    QImage image;
    QRectF region;
};
Capture captureBehind(UIView& view, double margin);
QImage boxBlur(const QImage& image, int radius, int passes = 3);

} // namespace uikit::detail
