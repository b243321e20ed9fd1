#pragma once
// The declarative view: a value that describes what to show. A view of one's own derives from
// View<Self> and says what it shows in `body()`, built from the framework's views (Text, Image,
// stacks, shapes, Button, Section...) and other views of one's own; the modifiers below wrap a view
// in another. State the view keeps between evaluations is held in State, ObservedObject and
// Environment fields (State.h), which the host ties to the view's place in the tree.
//
//   struct Counter : View<Counter> {
//       State<int> count{0};
//       AnyView body() const
//       {
//           return VStack(Text(std::to_string(count.get())),
//               Button([count = count] { count.set(count.get() + 1); }, Text("More")))
//               .padding();
//       }
//   };
//
// AnyView erases a view's type; every view converts to it. A view value is cheap to copy and is
// made anew at each evaluation of its parent's body. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/swiftui/Environment.h"
#include "platform/swiftui/Geometry.h"
#include "platform/swiftui/detail/Element.h"

namespace swiftui {

class AnyView;

// Shapes a view can be clipped to: corners of a radius.
struct ClipShape {
    double cornerRadius = 0;
    RoundedCornerStyle style = RoundedCornerStyle::circular;
};

enum class TitleDisplayMode { automatic, inlineMode, large };

template <class Self>
class View {
public:
    operator AnyView() const;

    AnyView padding(double length = kDefaultPadding) const;
    AnyView padding(Edge edges, double length = kDefaultPadding) const;
    AnyView padding(EdgeInsets insets) const;
    AnyView frame(Frame frame) const;
    AnyView fixedSize(bool horizontal = true, bool vertical = true) const;
    AnyView background(const AnyView& background, Alignment alignment = Alignment::center()) const;
    AnyView clipShape(ClipShape shape) const;
    AnyView font(UIFont font) const;
    AnyView fontWeight(UIFont::Weight weight) const;
    AnyView foregroundColor(UIColor color) const;
    AnyView scaleEffect(double scale) const;
    AnyView animation(std::optional<Animation> animation) const;
    AnyView onTapGesture(int count, std::function<void()> action) const;
    AnyView onTapGesture(std::function<void()> action) const;
    AnyView onAppear(std::function<void()> action) const;
    // While `isPresented` holds, a sheet shows `content`; dismissing it sets `isPresented` false.
    AnyView sheet(Binding<bool> isPresented, std::function<AnyView()> content) const;
    AnyView navigationBarTitle(std::string title, TitleDisplayMode mode = TitleDisplayMode::automatic) const;
    AnyView navigationBarItems(std::optional<AnyView> leading, std::optional<AnyView> trailing) const;
    AnyView environment(std::function<void(EnvironmentValues&)> change) const;
    // A modifier of one's own: a value with `AnyView body(AnyView content) const`, which may hold
    // State and Environment fields like a view.
    template <class M>
    AnyView modifier(M modifier) const;

private:
    AnyView anyView() const;
    const Self& self() const { return static_cast<const Self&>(*this); }
};

class AnyView : public View<AnyView> {
public:
    // The empty view.
    AnyView();
    explicit AnyView(detail::ElementPtr element, std::optional<std::string> key = std::nullopt)
        : m_element(std::move(element)), m_key(std::move(key)) {}

    const detail::ElementPtr& element() const { return m_element; }
    // The identity among siblings that ForEach gives; none: the position.
    const std::optional<std::string>& key() const { return m_key; }
    AnyView withKey(std::string key) const { return AnyView(m_element, std::move(key)); }

private:
    detail::ElementPtr m_element;
    std::optional<std::string> m_key;
};

namespace detail {

template <class V>
ElementPtr makeComposite(const V& view);
template <class M>
ElementPtr makeModifierComposite(const M& modifier, AnyView content);

AnyView padding(const AnyView& view, EdgeInsets insets);
AnyView frame(const AnyView& view, Frame frame);
AnyView fixedSize(const AnyView& view, bool horizontal, bool vertical);
AnyView background(const AnyView& view, const AnyView& background, Alignment alignment);
AnyView clipShape(const AnyView& view, ClipShape shape);
AnyView scaleEffect(const AnyView& view, double scale);
AnyView environment(const AnyView& view, std::function<void(EnvironmentValues&)> change);
AnyView onTapGesture(const AnyView& view, int count, std::function<void()> action);
AnyView onAppear(const AnyView& view, std::function<void()> action);
AnyView sheet(const AnyView& view, Binding<bool> isPresented, std::function<AnyView()> content);
AnyView navigationBarTitle(const AnyView& view, std::string title, TitleDisplayMode mode);
AnyView navigationBarItems(const AnyView& view, std::optional<AnyView> leading, std::optional<AnyView> trailing);

template <class V>
concept PrimitiveView = requires(const V& v) {
    { v.element() } -> std::convertible_to<ElementPtr>;
};

} // namespace detail

template <class Self>
AnyView View<Self>::anyView() const
{
    if constexpr (std::is_same_v<Self, AnyView>)
        return self();
    else if constexpr (detail::PrimitiveView<Self>)
        return AnyView(self().element());
    else
        return AnyView(detail::makeComposite(self()));
}

template <class Self>
View<Self>::operator AnyView() const { return anyView(); }

// clang-format off
template <class Self> AnyView View<Self>::padding(double length) const { return padding(Edge::all, length); }
template <class Self> AnyView View<Self>::padding(Edge edges, double length) const { return detail::padding(anyView(), EdgeInsets::on(edges, length)); }
template <class Self> AnyView View<Self>::padding(EdgeInsets insets) const { return detail::padding(anyView(), insets); }
template <class Self> AnyView View<Self>::frame(Frame frame) const { return detail::frame(anyView(), frame); }
template <class Self> AnyView View<Self>::fixedSize(bool horizontal, bool vertical) const { return detail::fixedSize(anyView(), horizontal, vertical); }
template <class Self> AnyView View<Self>::background(const AnyView& background, Alignment alignment) const { return detail::background(anyView(), background, alignment); }
template <class Self> AnyView View<Self>::clipShape(ClipShape shape) const { return detail::clipShape(anyView(), shape); }
template <class Self> AnyView View<Self>::font(UIFont font) const { return environment([font](EnvironmentValues& e) { e.font = font; }); }
template <class Self> AnyView View<Self>::fontWeight(UIFont::Weight weight) const { return environment([weight](EnvironmentValues& e) { e.fontWeight = weight; }); }
template <class Self> AnyView View<Self>::foregroundColor(UIColor color) const { return environment([color](EnvironmentValues& e) { e.foregroundColor = color; }); }
template <class Self> AnyView View<Self>::scaleEffect(double scale) const { return detail::scaleEffect(anyView(), scale); }
template <class Self> AnyView View<Self>::animation(std::optional<Animation> animation) const { return environment([animation](EnvironmentValues& e) { e.animation = animation; }); }
template <class Self> AnyView View<Self>::onTapGesture(int count, std::function<void()> action) const { return detail::onTapGesture(anyView(), count, std::move(action)); }
template <class Self> AnyView View<Self>::onTapGesture(std::function<void()> action) const { return onTapGesture(1, std::move(action)); }
template <class Self> AnyView View<Self>::onAppear(std::function<void()> action) const { return detail::onAppear(anyView(), std::move(action)); }
template <class Self> AnyView View<Self>::sheet(Binding<bool> isPresented, std::function<AnyView()> content) const { return detail::sheet(anyView(), std::move(isPresented), std::move(content)); }
template <class Self> AnyView View<Self>::navigationBarTitle(std::string title, TitleDisplayMode mode) const { return detail::navigationBarTitle(anyView(), std::move(title), mode); }
template <class Self> AnyView View<Self>::navigationBarItems(std::optional<AnyView> leading, std::optional<AnyView> trailing) const { return detail::navigationBarItems(anyView(), std::move(leading), std::move(trailing)); }
template <class Self> AnyView View<Self>::environment(std::function<void(EnvironmentValues&)> change) const { return detail::environment(anyView(), std::move(change)); }
template <class Self> template <class M> AnyView View<Self>::modifier(M modifier) const { return AnyView(detail::makeModifierComposite(modifier, anyView())); }
// clang-format on

} // namespace swiftui

#include "platform/swiftui/detail/Composite.h"
