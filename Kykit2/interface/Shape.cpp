/*
 * Draws a shape's points into the current graphics context, or into a fresh image. The stroke and
 * fill switches only write the width and colour fields that draw() reads back through the
 * accessors. draw() needs a context that is already open, so renderImage() opens one the size of
 * the box, draws, takes the image and closes the context again.
 */
#include "Kykit2/interface/Shape.h"

#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using namespace uikit;

bool Shape::isStroked() const
{
    return strokeWidth() > 0 && strokeColor().has_value();
}

void Shape::setIsStroked(bool stroked)
{
    if (!stroked) {
        setStrokeWidth(0);
        setStrokeColor(std::nullopt);
        return;
    }
    if (strokeWidth() == 0)
        setStrokeWidth(defaultStrokeWidth);
    if (!strokeColor())
        setStrokeColor(defaultStrokeColor);
}

void Shape::setIsFilled(bool filled)
{
    if (!filled)
        setFillColor(std::nullopt);
    else if (!fillColor())
        setFillColor(defaultFillColor);
}

// Both values are stored as given; a width of 0 or an absent colour leaves isStroked() false, so
// nothing is outlined.
void Shape::setStroke(double width, std::optional<UIColor> color)
{
    setStrokeWidth(width);
    setStrokeColor(color);
}

void Shape::draw()
{
    // Without a current context, such as a call outside renderImage() or a view's drawing pass,
    // nothing is drawn.
    CGContext* context = UIGraphicsGetCurrentContext();
    const double w = width();
    const double h = height();
    // A box without area has no scale to draw at.
    if (!context || !points() || !(w > 0) || !(h > 0))
        return;
    const double p = padding();
    // Saving and restoring the state keeps the translate and scale out of any later drawing in the
    // same context.
    context->saveGState();
    // Translating first keeps the inset itself unscaled, so the drawing sits centred in the box.
    if (p != 0) {
        context->translateBy(p, p);
        // Example: w = 100 and p = 10 give a scale of 0.8, so x = 100 lands at 10 + 80 = 90.
        context->scaleBy((w - 2 * p) / w, (h - 2 * p) / h);
    }
    UIBezierPath path;
    const auto& list = *points();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == 0)
            path.move(list[i]);
        else
            path.addLine(list[i]);
    }
    if (closePath() && !list.empty())
        path.close();
    // The fill comes first so the outline is painted over the fill's edge.
    if (isFilled()) {
        setFill(*fillColor());
        path.fill();
    }
    if (isStroked()) {
        // Qualified because the member Shape::setStroke would otherwise hide the free function.
        uikit::setStroke(*strokeColor());
        path.setLineWidth(strokeWidth());
        path.stroke();
    }
    context->restoreGState();
}

UIImagePtr Shape::renderImage()
{
    if (!(width() > 0) || !(height() > 0))
        return nullptr;
    // Scale 0 takes the screen's scale; not opaque, so unpainted parts stay transparent.
    UIGraphicsBeginImageContextWithOptions({width(), height()}, false, 0);
    draw();
    UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

} // namespace kykit
