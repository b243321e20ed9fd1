#pragma once
// Inside the interface layer only: our values in Qt's terms and back.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include "platform/coreimage/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/UIFont.h"
#include "platform/uikit/interface/UILabel.h"

namespace uikit::detail {

inline Qt::Alignment qtAlignment(NSTextAlignment alignment)
{
    switch (alignment) {
    case NSTextAlignment::center: return Qt::AlignHCenter;
    case NSTextAlignment::right: return Qt::AlignRight;
    case NSTextAlignment::justified: return Qt::AlignJustify;
    default: return Qt::AlignLeft; // natural text runs left to right here
    }
}

inline QColor qColor(const UIColor& c)
{
    return QColor::fromRgbF(static_cast<float>(std::clamp(c.red, 0.0, 1.0)), static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
        static_cast<float>(std::clamp(c.blue, 0.0, 1.0)), static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
}

// Points are device-independent pixels; frames land on whole ones.
// Edges round to the nearest pixel; a rectangle with some width or height keeps at least one
// pixel of it, so a hairline (a half-point separator, say) never vanishes where its edges round
// to the same pixel.
inline QRect qRect(const coreimage::CGRect& r)
{
    const int left = static_cast<int>(std::lround(r.x));
    const int top = static_cast<int>(std::lround(r.y));
    int width = static_cast<int>(std::lround(r.x + r.width)) - left;
    int height = static_cast<int>(std::lround(r.y + r.height)) - top;
    if (width == 0 && r.width > 0)
        width = 1;
    if (height == 0 && r.height > 0)
        height = 1;
    return QRect(left, top, width, height);
}

// The whole pixels that a rectangle touches.
inline QRect outwardRect(const coreimage::CGRect& r)
{
    const int left = static_cast<int>(std::floor(r.x));
    const int top = static_cast<int>(std::floor(r.y));
    return QRect(left, top, static_cast<int>(std::ceil(r.x + r.width)) - left, static_cast<int>(std::ceil(r.y + r.height)) - top);
}

inline coreimage::CGRect cgRect(const QRect& r)
{
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()), static_cast<double>(r.height())};
}

QFont qFont(const UIFont& font);

// A type's name without namespaces ("uikit::UIButton" → "UIButton"), for logs.
std::string typeName(const std::type_info& type);

// A premultiplied 32-bit picture as a UIImage of the given scale.
std::shared_ptr<const UIImage> uiImage(const QImage& image, double scale);
QImage qImage(const UIImage& image);

} // namespace uikit::detail
