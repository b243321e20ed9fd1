#include "platform/swiftui/List.h"

#include <limits>
#include <string>

#include "platform/swiftui/Color.h"
#include "platform/swiftui/Shape.h"
#include "platform/swiftui/Text.h"

namespace swiftui {

namespace {

constexpr double kRowInset = 16;
constexpr double kRowVerticalInset = 11;
constexpr double kRowMinHeight = 44;
constexpr UIColor kSeparator{60.0 / 255, 60.0 / 255, 67.0 / 255, 0.29};
constexpr double kInfinity = std::numeric_limits<double>::infinity();

AnyView styledRow(const AnyView& row)
{
    return row.padding(EdgeInsets{kRowVerticalInset, kRowInset, kRowVerticalInset, kRowInset})
        .frame({.minWidth = 0, .maxWidth = kInfinity, .minHeight = kRowMinHeight, .alignment = Alignment::leading()})
        .background(Color::white());
}

AnyView separator()
{
    return Rectangle()
        .fill(kSeparator)
        .frame({.height = 0.5})
        .padding(Edge::leading, kRowInset)
        .background(Color::white());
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
        if (!first)
            views.push_back(separator().withKey("separator-" + std::to_string(i)));
        first = false;
        views.push_back(styledRow(rows[i]).withKey("row-" + std::to_string(i)));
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

} // namespace swiftui
