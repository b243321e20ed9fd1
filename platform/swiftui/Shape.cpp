/*
 * Makes a shape's fill element from its colour and clip; fill returns a recoloured copy.
 */
#include "platform/swiftui/Shape.h"

#include "platform/swiftui/detail/Fill.h"

namespace swiftui {

detail::ElementPtr Shape::element() const
{
    return detail::makeFill(m_fill, m_clip);
}

Rectangle Rectangle::fill(UIColor color) const
{
    Rectangle shape = *this;
    shape.m_fill = color;
    return shape;
}

} // namespace swiftui
