/*
 * Converts interface-file JSON into colours, numbers, truth values, texts and rectangles, each
 * answering nullopt for a value of the wrong shape. Colours come from a hex string or from an
 * object of channels. Each channel goes through component. A number goes through number, which
 * rect uses for each of its four entries.
 */
#include "platform/uikit/interface/InterfaceValue.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/foundation/HexDigit.h"

namespace uikit {

namespace {

// A missing key gives the fallback, but a key that is present and is not a finite number from 0 to
// 1 gives nullopt. So a bad alpha fails the whole colour rather than falling back to 1.
std::optional<double> component(const nlohmann::json& object, const char* key, std::optional<double> fallback)
{
    auto found = object.find(key);
    if (found == object.end())
        return fallback;
    if (!found->is_number())
        return std::nullopt;
    const double v = found->get<double>();
    if (!std::isfinite(v) || v < 0 || v > 1)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<UIColor> InterfaceValue::color(const nlohmann::json& value)
{
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s.size() != 7 && s.size() != 9)
            return std::nullopt;
        if (s[0] != '#')
            return std::nullopt;
        double parts[4] = {0, 0, 0, 1};
        // Reads pairs after the '#': "#FF8000" (size 7) covers i = 0, 2, 4 and gives 1.0, 128/255
        // ≈ 0.502 and 0, with alpha left at 1. Size 9 adds i = 6 for the alpha.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            const int high = foundation::hexDigitValue(s[i + 1]);
            const int low = foundation::hexDigitValue(s[i + 2]);
            // A negative value from hexDigitValue marks a non-hex character.
            if (high < 0 || low < 0)
                return std::nullopt;
            parts[i / 2] = (high * 16 + low) / 255.0;
        }
        return UIColor{parts[0], parts[1], parts[2], parts[3]};
    }
    if (!value.is_object())
        return std::nullopt;
    auto alpha = component(value, "alpha", 1.0);
    if (!alpha)
        return std::nullopt;
    if (value.contains("white")) {
        auto white = component(value, "white", std::nullopt);
        // Allows at most one key beside "white".
        if (!white || value.size() > 2)
            return std::nullopt;
        return UIColor::withWhite(*white, *alpha);
    }
    auto red = component(value, "red", std::nullopt);
    auto green = component(value, "green", std::nullopt);
    auto blue = component(value, "blue", std::nullopt);
    if (!red || !green || !blue)
        return std::nullopt;
    return UIColor{*red, *green, *blue, *alpha};
}

std::optional<double> InterfaceValue::number(const nlohmann::json& value)
{
    if (!value.is_number())
        return std::nullopt;
    const double v = value.get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<bool> InterfaceValue::boolean(const nlohmann::json& value)
{
    return value.is_boolean() ? std::optional(value.get<bool>()) : std::nullopt;
}

std::optional<std::string> InterfaceValue::text(const nlohmann::json& value)
{
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

std::optional<CGRect> InterfaceValue::rect(const nlohmann::json& value)
{
    if (!value.is_array() || value.size() != 4)
        return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = number(value[i]);
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    // Only width and height must not be negative; x and y may be.
    if (v[2] < 0 || v[3] < 0)
        return std::nullopt;
    return CGRect{v[0], v[1], v[2], v[3]};
}

} // namespace uikit
