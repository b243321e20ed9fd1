/*
 * A colour's element is a fill of that colour with a default ClipShape.
 */
#include "platform/swiftui/Color.h"

#include "platform/swiftui/detail/Fill.h"

namespace swiftui {

detail::ElementPtr Color::element() const
{
    return detail::makeFill(m_color, ClipShape{});
}

} // namespace swiftui
