#pragma once
// The plain values of the declarative layout: what a parent proposes (a size whose axes may be
// left open, asking for the child's ideal), alignments, edges, insets, the frame a view is placed
// in and the animation of changes. Plain values, any thread.

#include <optional>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/UIFont.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace swiftui {

using uikit::CGPoint;
using uikit::CGRect;
using uikit::CGSize;
using uikit::UIColor;
using uikit::UIFont;

// An open axis asks for the view's ideal length on it.
struct ProposedViewSize {
    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;

    static ProposedViewSize unspecified() { return {}; }
    static ProposedViewSize of(CGSize size) { return {size.width, size.height}; }
    bool operator==(const ProposedViewSize&) const = default;
};

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    bool operator==(const Alignment&) const = default;
};

// A set of edges: Edge::top | Edge::leading.
enum class Edge : unsigned {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = leading | trailing,
    vertical = top | bottom,
    all = 15,
};
constexpr Edge operator|(Edge a, Edge b) { return static_cast<Edge>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
constexpr bool contains(Edge set, Edge edge) { return (static_cast<unsigned>(set) & static_cast<unsigned>(edge)) != 0; }

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static constexpr EdgeInsets on(Edge edges, double length)
    {
        return {contains(edges, Edge::top) ? length : 0, contains(edges, Edge::leading) ? length : 0,
            contains(edges, Edge::bottom) ? length : 0, contains(edges, Edge::trailing) ? length : 0};
    }
    bool operator==(const EdgeInsets&) const = default;
};

// The framework's defaults.
inline constexpr double kDefaultPadding = 16;
inline constexpr double kDefaultSpacing = 8;

// The frame modifier's parameters, all optional: `.frame({.width = 38, .height = 38})` fixes the
// size; `.frame({.maxWidth = 375})` takes what is offered up to 375 (infinity: all of it).
struct Frame {
    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> idealWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> idealHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;
    Alignment alignment = Alignment::center();
};

enum class ContentMode { fit, fill };
enum class Axis { horizontal, vertical };
enum class RoundedCornerStyle { circular, continuous };

// How changes of frames and opacity move: over a duration along a curve, on the platform clock.
struct Animation {
    enum class Curve { easeInOut, linear };
    double duration = 0.35;
    Curve curve = Curve::easeInOut;

    static Animation linear(double duration) { return {duration, Curve::linear}; }
    bool operator==(const Animation&) const = default;
};

} // namespace swiftui
