#include "platform/swiftui/List.h"

#include <limits>
#include <string>

#include "platform/swiftui/Color.h"
#include "platform/swiftui/ScrollView.h"
#include "platform/swiftui/Shape.h"
#include "platform/swiftui/Text.h"

namespace swiftui {

namespace {

constexpr double kRowInset = 16;
constexpr double kRowVerticalInset = 11;
constexpr double kRowMinHeight = 44;
constexpr UIColor kSeparator{60.0 / 255, 60.0 / 255, 67.0 / 255, 0.29};
constexpr double kSeparatorHeight = 0.5;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

AnyView styledRow(const AnyView& row)
{
    return row.padding(EdgeInsets{kRowVerticalInset, kRowInset, kRowVerticalInset, kRowInset})
        .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = kRowMinHeight, .alignment = Alignment::leading()})
        .background(Color::white());
}

// A row below another carries the hairline at its top, drawn after the row itself: the row's
// background is painted out to whole pixels, so a hairline laid out before it would be covered
// wherever it is thinner than a pixel (at scale 1, always). Painted last, its own fill is rounded
// out to at least one pixel. Every row has the same structure, first or not, so that a row keeps
// its state when the rows before it come and go.
AnyView rowWithSeparator(const AnyView& row, bool separated)
{
    AnyView gap = separated ? AnyView(Color::white().frame({.height = kSeparatorHeight})) : AnyView();
    AnyView line = separated ? Rectangle().fill(kSeparator).frame({.height = kSeparatorHeight}).padding(Edge::leading, kRowInset)
                             : AnyView();
    return ZStack(Alignment{HorizontalAlignment::leading, VerticalAlignment::top},
        VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0}, gap, styledRow(row)), line);
}

AnyView sectionBody(const SectionOptions& options, const std::vector<AnyView>& rows)
{
    std::vector<AnyView> views;
    // Keys keep each row's state where it is while rows before it come and go.
    if (options.header)
        views.push_back(options.header->font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                            .foregroundColor(Color::secondary())
                            .padding(EdgeInsets{22, kRowInset, 7, kRowInset})
                            .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
                            .withKey("header"));
    bool first = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].element()->isEmpty()) {
            views.push_back(AnyView().withKey("row-" + std::to_string(i)));
            continue;
        }
        views.push_back(rowWithSeparator(rows[i], !first).withKey("row-" + std::to_string(i)));
        first = false;
    }
    if (options.footer)
        views.push_back(options.footer->font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                            .foregroundColor(Color::secondary())
                            .padding(EdgeInsets{7, kRowInset, 7, kRowInset})
                            .frame({.maxWidth = kInfinity, .alignment = Alignment::leading()})
                            .withKey("footer"));
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0}, views);
}

} // namespace

detail::ElementPtr Section::element() const
{
    return sectionBody(m_options, m_rows).element();
}

detail::ElementPtr List::element() const
{
    AnyView column = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0}, m_sections)
                         .padding(Edge::bottom, 22)
                         .frame({.maxWidth = kInfinity});
    return detail::makeScroll(column, kGroupedBackground);
}

} // namespace swiftui
