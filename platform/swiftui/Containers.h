#pragma once
// The framework's containers:
// - GeometryReader takes all the room offered and builds its content from that room's size
//   (`proxy.size`), placing it at its top leading corner.
// - ScrollView shows its content at its ideal length along the axis and scrolls it.
// - List is a scrolling column of Sections on the grouped background; a Section shows its header
//   (footnote, grey), its rows (white, 44 points high at least, 16 points of inset, a hairline
//   between them; an empty row is left out) and its footer.
// - NavigationView puts its content under a navigation bar (a UINavigationController); the
//   content's navigationBarTitle and navigationBarItems show in that bar.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/Stacks.h"
#include "platform/swiftui/View.h"

namespace swiftui {

struct GeometryProxy {
    CGSize size;
};

class GeometryReader : public View<GeometryReader> {
public:
    explicit GeometryReader(std::function<AnyView(GeometryProxy)> content) : m_content(std::move(content)) {}
    detail::ElementPtr element() const;

private:
    std::function<AnyView(GeometryProxy)> m_content;
};

struct ScrollViewOptions {
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
};

class ScrollView : public View<ScrollView> {
public:
    explicit ScrollView(ScrollViewOptions options, AnyView content) : m_options(options), m_content(std::move(content)) {}
    explicit ScrollView(AnyView content) : ScrollView(ScrollViewOptions{}, std::move(content)) {}
    detail::ElementPtr element() const;

private:
    ScrollViewOptions m_options;
    AnyView m_content;
};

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

class NavigationView : public View<NavigationView> {
public:
    explicit NavigationView(AnyView content) : m_content(std::move(content)) {}
    detail::ElementPtr element() const;

private:
    AnyView m_content;
};

// The grouped background behind a List.
inline constexpr UIColor kGroupedBackground{242.0 / 255, 242.0 / 255, 247.0 / 255, 1};

} // namespace swiftui
