#pragma once
// A List is a scrolling column of Sections on the grouped background. A Section shows its header
// (footnote, grey), its rows (white, at least 44 points high, inset by 16 points, a hairline
// between them) and its footer; a row that is an empty view is left out, so a slot whose
// condition fails holds nothing. Rows keep their state by their slot. The hairline is half a
// point, and never thinner than one pixel of the screen it is drawn on.
//
//   List(Section({.header = Text("ABOUT"), .footer = Text("v1")},
//       SettingsRow(...), termsUrl ? AnyView(SettingsRow(...)) : AnyView()))
//
// Main thread only.

#include <optional>
#include <vector>

#include "platform/swiftui/Stacks.h"
#include "platform/swiftui/View.h"

namespace swiftui {

struct SectionOptions {
    std::optional<AnyView> header = std::nullopt;
    std::optional<AnyView> footer = std::nullopt;
};

class Section : public View<Section> {
public:
    template <detail::ViewListItem... V>
    explicit Section(SectionOptions options, const V&... rows) : m_options(std::move(options)), m_rows(detail::viewList(rows...)) {}
    detail::ElementPtr element() const;

private:
    SectionOptions m_options;
    std::vector<AnyView> m_rows;
};

class List : public View<List> {
public:
    template <detail::ViewListItem... V>
    explicit List(const V&... sections) : m_sections(detail::viewList(sections...)) {}
    detail::ElementPtr element() const;

private:
    std::vector<AnyView> m_sections;
};

// The grouped background behind a List.
inline constexpr UIColor kGroupedBackground{242.0 / 255, 242.0 / 255, 247.0 / 255, 1};

} // namespace swiftui
