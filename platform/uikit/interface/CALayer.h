#pragma once
// The part of a view's look that the platform keeps in its layer: rounded corners, a border, an
// opacity of its own, clipping to the bounds and a mask shape. Every view has exactly one layer,
// owned by the view; the layer's bounds are the view's. Setting a value redraws the view.
//
// The background is drawn with the corner radius whether or not the layer clips; contents and
// drawn subviews are cut to the rounded bounds only while masksToBounds is on, and to the mask's
// path (in the layer's space) whenever there is a mask.
//
// A rasterised layer is drawn once, with its subviews, into a picture of its own, which is shown
// until something in it changes. A view that stays still over one that changes every frame (a
// meter over the camera's preview) then costs one copy per frame instead of a repaint of each of
// its views. Its subviews are drawn views only: widgets of their own (editors, scroll bars) do not
// show inside it. Main thread only.

#include <memory>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

class UIView;

// A layer that is only a shape: used as a mask, its path's area is what stays visible.
struct CAShapeLayer {
    UIBezierPath path;
    UIColor fillColor = UIColor::black();
};

enum class CACornerMask : unsigned {
    layerMinXMinYCorner = 1,
    layerMaxXMinYCorner = 2,
    layerMinXMaxYCorner = 4,
    layerMaxXMaxYCorner = 8,
    all = 15,
};
template <>
struct EnableFlags<CACornerMask> : std::true_type {};

class CALayer {
public:
    explicit CALayer(UIView& view) : m_view(view) {}
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    CGRect bounds() const;

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    void setMaskedCorners(CACornerMask corners);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    UIColor borderColor() const { return m_borderColor; }
    void setBorderColor(UIColor color);
    // The view's clipsToBounds.
    void setMasksToBounds(bool masks);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    std::shared_ptr<CAShapeLayer> mask() const { return m_mask; }
    void setMask(std::shared_ptr<CAShapeLayer> mask);
    bool shouldRasterize() const { return m_shouldRasterize; }
    void setShouldRasterize(bool rasterize);

    // The rounded outline of the bounds (the bounds themselves without a radius).
    UIBezierPath outline() const;

private:
    void changed();

    UIView& m_view;
    double m_cornerRadius = 0;
    CACornerMask m_maskedCorners = CACornerMask::all;
    double m_borderWidth = 0;
    UIColor m_borderColor = UIColor::black();
    double m_opacity = 1;
    std::shared_ptr<CAShapeLayer> m_mask;
    bool m_shouldRasterize = false;
};

} // namespace uikit
