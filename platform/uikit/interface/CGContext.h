#pragma once
// A drawing context: the state (transform, clip, colours, line settings) and the
// current path of a drawing in progress. The interface makes one for every image context and for
// every view while it draws (UIView::draw); nobody else makes one. Coordinates are points with the
// origin at the top left and y down, for image contexts too.
//
// saveGState/restoreGState keep and bring back the whole state but not the path, which is used up
// by fillPath, strokePath and clip. Belongs to the thread that draws (the main thread for views).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

struct PainterHandle;

enum class CGPathFillRule { winding, evenOdd };

enum class CGGradientDrawingOptions : unsigned {
    none = 0,
    drawsBeforeStartLocation = 1,
    drawsAfterEndLocation = 2,
};
template <>
struct EnableFlags<CGGradientDrawingOptions> : std::true_type {};

// Colours at locations from 0 to 1 (evenly spread when no locations are given).
struct CGGradient {
    std::vector<UIColor> colors;
    std::vector<double> locations;
};

class CGContext {
public:
    // Made by the interface layer over its painter (Painting.h), which outlives the context.
    explicit CGContext(const PainterHandle& painter);
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    void saveGState();
    void restoreGState();

    void translateBy(double dx, double dy);
    void scaleBy(double sx, double sy);

    void setFillColor(const UIColor& color);
    void setStrokeColor(const UIColor& color);
    void setLineWidth(double width);
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);

    void beginPath();
    void move(CGPoint point);
    void addLine(CGPoint point);
    void addPath(const UIBezierPath& path);

    void fillPath(CGPathFillRule rule = CGPathFillRule::winding);
    void strokePath();
    // Intersects the clip with the current path's area.
    void clip(CGPathFillRule rule = CGPathFillRule::winding);
    void clip(const CGRect& rect);

    void fill(const CGRect& rect);
    void fillEllipse(const CGRect& rect);
    void strokeEllipse(const CGRect& rect);

    void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, CGGradientDrawingOptions options);

    // The image stretched into the rectangle.
    void draw(const UIImage& image, const CGRect& rect);
    // Premultiplied BGRA pixels borrowed for the call (a camera picture), scaled smoothly into the
    // rectangle: no copy of the pixels is made.
    void drawPixels(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, const CGRect& rect);

    // The interface layer's own access to its painter.
    const PainterHandle& painterHandle() const;

private:
    struct State;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace uikit
