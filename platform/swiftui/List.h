#pragma once
// A Section of a settings list shows its header (footnote, grey), its rows (white, at least 44
// points high, inset by 16 points, a hairline between them) and its footer; a row that is an empty
// view is left out, so a slot whose condition fails holds nothing. Rows keep their state by their
// slot.
//
//   Section({.header = Text("ABOUT"), .footer = Text("v1")},
//       SettingsRow(...), termsUrl ? AnyView(SettingsRow(...)) : AnyView())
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

} // namespace swiftui
