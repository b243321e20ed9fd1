#pragma once
// Drawing contexts over QPainter, paths and images in Qt's terms, and the painting of views (their
// background, border, clip, contents and, under a turned ancestor, their whole subtree), shared
// with the interface modules that paint with Qt themselves.

#include <QPainter>
#include <QPainterPath>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/UIBezierPath.h"

namespace uikit {

class UIView;

struct PainterHandle {
    QPainter* painter;
};

inline QPainter& painterOf(const CGContext& context)
{
    return *context.painterHandle().painter;
}

QPainterPath qPainterPath(const UIBezierPath& path);

inline QTransform qTransform(const CGAffineTransform& t)
{
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// Draws the image stretched into the rectangle; a template image is its alpha filled with `tint`.
void paintImage(QPainter& painter, const UIImage& image, const QRectF& rect, const UIColor* tint = nullptr);

// Paints a view in a painter whose coordinates are the view's bounds: background, contents,
// border, and with `subviews` its subtree (as a turned view must, since its subviews' widgets
// cannot turn with it).
enum class PaintSubviews { no, yes };
void paintView(QPainter& painter, UIView& view, PaintSubviews subviews);

} // namespace uikit
