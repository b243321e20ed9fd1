/*
 * Draws the view's stored fractional points as a Shape scaled to its bounds, and parses
 * interface-file settings into the same fields. setValueForKey() picks the colour, number or point
 * parser by key. It returns false for an unknown key or a value that does not parse, and leaves
 * the field unchanged.
 */
#include "Kykit2/interface/ShapeView.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "Kykit2/interface/Shape.h"
#include "platform/uikit/interface/InterfaceValue.h"

namespace kykit {

using namespace uikit;

namespace {

std::optional<CGPoint> pointValue(const nlohmann::json& value)
{
    // The value must be an array of exactly two numbers, so [1] or [1, 2, 3] gives none.
    if (!value.is_array() || value.size() != 2)
        return std::nullopt;
    auto x = InterfaceValue::number(value[0]);
    auto y = InterfaceValue::number(value[1]);
    if (!x || !y)
        return std::nullopt;
    return CGPoint{*x, *y};
}

// 1 … 21 for "point1" … "point21"; none for any other key.
std::optional<std::size_t> pointNumber(std::string_view key)
{
    constexpr std::string_view prefix = "point";
    // Rejecting a leading zero keeps one key per number: "point07" is refused, although from_chars
    // would read it as 7.
    if (!key.starts_with(prefix) || key.size() == prefix.size() || key[prefix.size()] == '0')
        return std::nullopt;
    std::size_t number = 0;
    const char* end = key.data() + key.size();
    auto [rest, error] = std::from_chars(key.data() + prefix.size(), end, number);
    // "point5x" fails because characters remain, and "point22" is above the count.
    if (error != std::errc() || rest != end || number < 1 || number > ShapeView::kPointCount)
        return std::nullopt;
    return number;
}

} // namespace

std::shared_ptr<ShapeView> ShapeView::make(CGRect frame)
{
    return std::make_shared<ShapeView>(Private{}, frame);
}

ShapeView::ShapeView(Private, CGRect frame) : UIView(Private{}, frame)
{
    // A new view has every point unset, so it has nothing to join until points are given.
    m_points.fill(unsetPoint);
}

CGPoint ShapeView::point(std::size_t number) const
{
    // The number is 1-based: 0 or 22 reads as unsetPoint.
    return number >= 1 && number <= kPointCount ? m_points[number - 1] : unsetPoint;
}

void ShapeView::setPoint(std::size_t number, CGPoint point)
{
    if (number >= 1 && number <= kPointCount)
        m_points[number - 1] = point;
}

std::array<std::optional<CGPoint>, ShapeView::kPointCount> ShapeView::allPoints() const
{
    std::array<std::optional<CGPoint>, kPointCount> all;
    for (std::size_t i = 0; i < kPointCount; ++i)
        all[i] = m_points[i];
    return all;
}

void ShapeView::draw(CGRect)
{
    // The whole bounds: a partial repaint's rectangle would squeeze the polygon into it.
    const CGRect box = bounds();
    Shape shape(box.width, box.height);
    shape.setFillColor(m_fillColor);
    // Shape outlines only when the width is above 0, so the default of 0 gives a fill alone.
    shape.setStrokeWidth(m_lineWidth);
    shape.setStrokeColor(m_lineColor);
    shape.setPadding(m_padding);
    std::vector<CGPoint> points;
    for (const auto& entry : allPoints()) {
        // Both coordinates must match to skip a point: (−99, 5) is kept and drawn.
        if (!entry || (entry->x == unsetPoint.x && entry->y == unsetPoint.y))
            continue;
        // Example: (0.5, 1) in 200 × 100 bounds becomes (100, 100).
        points.push_back({entry->x * box.width, entry->y * box.height});
    }
    shape.setPoints(std::move(points));
    shape.draw();
}

bool ShapeView::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key == "fillColor" || key == "lineColor") {
        auto color = InterfaceValue::color(value);
        if (!color)
            return false;
        (key == "fillColor" ? m_fillColor : m_lineColor) = *color;
        return true;
    }
    if (key == "lineWidth" || key == "padding") {
        auto number = InterfaceValue::number(value);
        if (!number)
            return false;
        (key == "lineWidth" ? m_lineWidth : m_padding) = *number;
        return true;
    }
    if (auto number = pointNumber(key)) {
        auto point = pointValue(value);
        if (!point)
            return false;
        setPoint(*number, *point);
        return true;
    }
    return false;
}

} // namespace kykit
