/*
 * Draws the level meter's bars. LevelMeter::body builds one MeterCell per bar, top bar first, and
 * gives each one its band of the level and a binding to the model's level. Each cell turns that
 * level into a filled fraction and a colour, then draws a faint white background with the coloured
 * fill over it.
 */
#include "Bivista_Pro/app/LevelMeter.h"

#include <cmath>
#include <vector>

#include "platform/swiftui/Color.h"
#include "platform/swiftui/ForEach.h"
#include "platform/swiftui/GeometryReader.h"
#include "platform/swiftui/Shape.h"
#include "platform/swiftui/Stacks.h"

namespace bivista {

float MeterCell::fill() const
{
    float p = percentage.get();
    // The level comes from the microphone's power in decibels: silence can turn into NaN.
    if (std::isnan(p))
        p = 0;
    if (p >= upper)
        return 1;
    if (p <= lower)
        return 0;
    // Scales the position inside the band to 0..1, since a band is 1/bars wide: with 8 bars, level
    // 0.3 in bar 3's band [0.25, 0.375] fills 0.05 × 8 = 0.4.
    return (p - lower) * static_cast<float>(bars);
}

uikit::UIColor MeterCell::color() const
{
    // Chosen by the band's lower bound only: with 8 bars, bar 4 (0.375) is green and bar 5 (0.5)
    // is yellow.
    if (lower >= 0 && lower < 0.4f)
        return swiftui::Color::green();
    if (lower >= 0.4f && lower < 0.7f)
        return swiftui::Color::yellow();
    return swiftui::Color::red();
}

swiftui::AnyView MeterCell::body() const
{
    const float f = fill();
    const uikit::UIColor barColor = color();
    const swiftui::Alignment stackAlignment
        = alignment == Alignment::trailing ? swiftui::Alignment::trailing() : swiftui::Alignment::leading();
    const double scale = f > 0.98f ? 1.0 : 0.9;
    return swiftui::GeometryReader([f, barColor, stackAlignment, scale](swiftui::GeometryProxy geometry) {
        return swiftui::ZStack(stackAlignment, swiftui::Rectangle().fill(uikit::UIColor::white().withAlphaComponent(0.2)),
            swiftui::Rectangle().fill(barColor).frame({.width = geometry.size.width * static_cast<double>(f)}))
            .scaleEffect(scale);
    });
}

swiftui::AnyView LevelMeter::body() const
{
    std::vector<int> indices;
    // Counted down so the VStack lists the top bar first and bar 1 ends at the bottom.
    for (int i = bars; i >= 1; --i)
        indices.push_back(i);
    const int count = bars;
    auto percentage = model.binding(&MeteringModel::percentage);
    return swiftui::VStack(swiftui::VStackOptions{swiftui::HorizontalAlignment::trailing, 1},
        swiftui::ForEach(indices, [count, percentage](int i) {
            MeterCell cell;
            cell.bars = count;
            cell.lower = static_cast<float>(i - 1) / static_cast<float>(count);
            cell.upper = static_cast<float>(i) / static_cast<float>(count);
            cell.percentage = percentage;
            cell.alignment = i % 2 == 1 ? MeterCell::Alignment::trailing : MeterCell::Alignment::leading;
            return cell;
        }));
}

} // namespace bivista
