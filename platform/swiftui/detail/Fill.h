#pragma once
// Inside the framework: the element of a colour or a shape, a view of one colour with corners of
// a radius.

#include <optional>

#include "platform/swiftui/View.h"

namespace swiftui::detail {

ElementPtr makeFill(std::optional<UIColor> color, ClipShape shape);

} // namespace swiftui::detail
