#pragma once
// Reading the values of interface files (UINib.h) into the platform's kinds. Each gives nothing for
// a value of another shape, so a caller answers "does not fit" rather than guessing:
//   colour:     "#RRGGBB" or "#RRGGBBAA" (hexadecimal), {"white": w, "alpha": a} or
//               {"red": r, "green": g, "blue": b, "alpha": a} with components from 0 to 1 (alpha 1
//               when left out)
//   number:     a JSON number
//   truth value: true or false
//   text:       a JSON string
//   rectangle:  [x, y, width, height], four numbers, width and height not negative
// Pure functions; any thread.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

struct InterfaceValue {
    static std::optional<UIColor> color(const nlohmann::json& value);
    static std::optional<double> number(const nlohmann::json& value);
    static std::optional<bool> boolean(const nlohmann::json& value);
    static std::optional<std::string> text(const nlohmann::json& value);
    static std::optional<CGRect> rect(const nlohmann::json& value);
};

} // namespace uikit
