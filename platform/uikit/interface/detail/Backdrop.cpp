/*
 * Paints and blurs what lies behind a view. captureBehind builds the chain of views from the
 * topmost ancestor down to the view. paintBefore walks that chain, drawing each level's own
 * content and the subviews that come before the next view on the chain, then steps into that next
 * view and stops before the target itself. The result is a quarter-scale image of the area around
 * the view, clipped to the window, with its place given in the view's bounds. boxBlur copies the
 * pixels out, runs horizontal then vertical box passes, and copies them back.
 */
#include "platform/uikit/interface/detail/Backdrop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>

#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit::detail {

namespace {

// Moves the painter from a view's bounds into a subview's, as the subview is drawn.
void enter(QPainter& painter, const UIView& subview)
{
    const auto& shown = ViewAccess::shown(subview);
    // Opacity multiplies down the chain, as each widget does for itself when it paints.
    painter.setOpacity(painter.opacity() * shown.alpha * subview.layer().opacity());
    painter.translate(shown.center.x, shown.center.y);
    painter.setTransform(qTransform(shown.transform), true);
    const CGPoint origin = ViewAccess::boundsOrigin(subview);
    // This follows the same steps as ViewWidget's paint: to the centre, through the transform,
    // then back by half the size and the bounds origin.
    painter.translate(-shown.size.width / 2 - origin.x, -shown.size.height / 2 - origin.y);
}

// Paints `view` and what it draws before `path[next]`, then goes down the path; stops at the
// path's last view, which is not drawn.
void paintBefore(QPainter& painter, UIView& view, const std::vector<UIView*>& path, std::size_t next)
{
    // The view's own drawing goes first; its subviews follow under its clip.
    paintView(painter, view, PaintSubviews::no);
    painter.save();
    if (view.clipsToBounds()) {
        const CGRect b = view.bounds();
        painter.setClipRect(QRectF(b.x, b.y, b.width, b.height), Qt::IntersectClip);
    }
    for (const auto& subview : view.subviews()) {
        UIView* step = path[next];
        // Subviews after the path's next view lie above the target, so the loop stops there.
        if (subview.get() == step) {
            // The path's last view is the target, so it is neither entered nor drawn.
            if (next + 1 < path.size()) {
                enter(painter, *subview);
                paintBefore(painter, *subview, path, next + 1);
            }
            break;
        }
        // Hidden or fully transparent subviews add nothing and are skipped.
        if (subview->isHidden() || ViewAccess::shown(*subview).alpha * subview->layer().opacity() <= 0)
            continue;
        painter.save();
        enter(painter, *subview);
        paintView(painter, *subview, PaintSubviews::yes);
        painter.restore();
    }
    painter.restore();
}

// One box pass along rows (or columns) with the edge pixels repeated.
void boxPass(std::vector<QRgb>& pixels, int width, int height, int radius, bool rows)
{
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    const int span = 2 * radius + 1;
    auto at = [&](int l, int i) -> QRgb& {
        return rows ? pixels[static_cast<std::size_t>(l * width + i)] : pixels[static_cast<std::size_t>(i * width + l)];
    };
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = at(l, i);
        // Indices outside the line repeat the edge pixel.
        auto px = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))]; };
        int a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = px(i);
            a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            // This is a sliding sum, with truncating division. With radius 1 (span 3), pixel 0
            // averages px(0), px(0) and px(1); each step then drops px(i-1) and adds px(i+2).
            at(l, i) = qRgba(r / span, g / span, b / span, a / span);
            const QRgb out = px(i - radius), in = px(i + radius + 1);
            a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

Capture captureBehind(UIView& view, double margin)
{
    auto window = view.window();
    // The window itself has nothing behind it.
    if (!window || window.get() == &view)
        return {};
    std::vector<UIView*> path;
    for (UIView* v = &view; v; v = v->superview().get())
        path.insert(path.begin(), v);
    const CGRect box = view.convertRect(view.bounds(), nullptr);
    // Beyond the window's edges there is nothing to copy: the blur repeats the edge instead.
    const CGRect w = window->bounds();
    // For example, a 100×40 frame at (10,10) with a margin of 8 asks for (2,2,116,56), then keeps
    // only the part inside the window.
    const QRectF region = QRectF(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin)
                              .intersected(QRectF(w.x, w.y, w.width, w.height));
    if (region.isEmpty())
        return {};
    // At least one pixel each way. A region 101 points wide is ceil(25.25) = 26 pixels at scale
    // 0.25.
    const QSize size(std::max(1, static_cast<int>(std::ceil(region.width() * Backdrop::kScale))),
        std::max(1, static_cast<int>(std::ceil(region.height() * Backdrop::kScale))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The black fill lies under any translucent content that is captured.
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(Backdrop::kScale, Backdrop::kScale);
    painter.translate(-region.x(), -region.y());
    const CGPoint origin = ViewAccess::boundsOrigin(*window);
    painter.translate(-origin.x, -origin.y);
    paintBefore(painter, *window, path, 1);
    painter.end();
    // The region's corner is turned from window coordinates into the view's bounds, where the
    // blurred image is drawn.
    const CGPoint topLeft = view.convertPointFrom({region.x(), region.y()}, nullptr);
    return {image, QRectF(topLeft.x, topLeft.y, region.width(), region.height())};
}

QImage boxBlur(const QImage& image, int radius, int passes)
{
    if (image.isNull() || radius <= 0)
        return image;
    // Converted to premultiplied ARGB32 so that each scan line can be read as QRgb values.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width(), height = source.height();
    std::vector<QRgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        std::copy(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    for (int i = 0; i < passes; ++i) {
        boxPass(pixels, width, height, radius, true);
        boxPass(pixels, width, height, radius, false);
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width,
            reinterpret_cast<QRgb*>(result.scanLine(y)));
    return result;
}

} // namespace uikit::detail
