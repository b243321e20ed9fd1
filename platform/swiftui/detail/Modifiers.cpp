// The modifiers that wrap one view: each is an element whose node has the wrapped view as its
// first child and a view of its own around it.

#include <algorithm>
#include <cmath>

#include "platform/swiftui/View.h"
#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"

namespace swiftui {

namespace detail {
namespace {

// The element of AnyView(): it takes zero size, and isEmpty lets a stack skip both it and its
// spacing.
class EmptyElement final : public Element {
public:
    bool isEmpty() const override { return true; }
    CGSize sizeThatFits(Node&, ProposedViewSize) const override { return {0, 0}; }
};

// A modifier with the wrapped view as its one child.
class WrapperElement : public Element {
public:
    explicit WrapperElement(AnyView content) : m_content(std::move(content)) {}
    void update(Node& node) const override { node.setChildren({m_content}); }
    // Emptiness passes through, so a padded or framed empty view is still skipped by a stack.
    bool isEmpty() const override { return m_content.element()->isEmpty(); }

protected:
    static Node& content(Node& node) { return node.child(0); }
    static CGSize measure(Node& node, ProposedViewSize proposal) { return content(node).measure(proposal); }
    // The frame is in this node's view, which is the default container of the content's view.
    static void put(Node& node, CGRect frame) { content(node).element().place(content(node), frame); }

    AnyView m_content;
};

// Takes an inset off a proposed length without going below zero, and an open length stays open:
// shrink(100, 32) is 68, and shrink(20, 32) is 0.
std::optional<double> shrink(std::optional<double> length, double by)
{
    if (!length)
        return std::nullopt;
    return std::max(0.0, *length - by);
}

class PaddingElement final : public WrapperElement {
public:
    PaddingElement(AnyView content, EdgeInsets insets) : WrapperElement(std::move(content)), m_insets(insets) {}
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override
    {
        // The content is offered the proposal less the insets, and the insets are added back: a
        // 200-wide proposal with 16 on each side offers 168, and content of 120 then gives 152.
        const CGSize inner = measure(node, inset(proposal));
        return {inner.width + m_insets.leading + m_insets.trailing, inner.height + m_insets.top + m_insets.bottom};
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        // The content is measured again for the frame actually given, not for an earlier proposal.
        // It sits at the leading and top insets.
        const CGSize inner = measure(node, inset(ProposedViewSize::of(frame.size())));
        put(node, {m_insets.leading, m_insets.top, inner.width, inner.height});
    }

private:
    ProposedViewSize inset(ProposedViewSize proposal) const
    {
        return {shrink(proposal.width, m_insets.leading + m_insets.trailing), shrink(proposal.height, m_insets.top + m_insets.bottom)};
    }
    EdgeInsets m_insets;
};

struct AxisFrame {
    std::optional<double> min, ideal, max;

    // An open proposal becomes the ideal, which may itself be open. Otherwise the proposal is
    // clamped into min..max: with min 50 and max 100, 30 becomes 50 and 140 becomes 100.
    std::optional<double> proposeToChild(std::optional<double> proposed) const
    {
        if (!proposed)
            return ideal;
        double length = *proposed;
        if (min)
            length = std::max(length, *min);
        if (max)
            length = std::min(length, *max);
        return length;
    }
    // With neither bound the child's length is used. Otherwise the offered length (the proposal,
    // else the ideal, else the child) pulls the result within the bounds. Example: min 50, max
    // 100, child 30, offered 200. First max(50, min(30, 200)) = 50, then min(100, max(50, 200)) =
    // 100.
    double result(std::optional<double> proposed, double child) const
    {
        if (!min && !max)
            return child;
        const double offered = proposed.value_or(ideal.value_or(child));
        double length = child;
        if (min)
            length = std::max(*min, std::min(length, offered));
        if (max)
            length = std::min(*max, std::max(length, offered));
        return length;
    }
};

class FrameElement final : public WrapperElement {
public:
    FrameElement(AnyView content, Frame frame) : WrapperElement(std::move(content)), m_alignment(frame.alignment)
    {
        // A fixed width sets min, ideal and max alike, so the frame is exactly that width whatever
        // is proposed and however large the child is.
        m_x = frame.width ? AxisFrame{frame.width, frame.width, frame.width} : AxisFrame{frame.minWidth, frame.idealWidth, frame.maxWidth};
        m_y = frame.height ? AxisFrame{frame.height, frame.height, frame.height}
                           : AxisFrame{frame.minHeight, frame.idealHeight, frame.maxHeight};
    }
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override
    {
        const CGSize child = measure(node, toChild(proposal));
        return {m_x.result(proposal.width, child.width), m_y.result(proposal.height, child.height)};
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        const CGSize child = measure(node, toChild(ProposedViewSize::of(frame.size())));
        // The child keeps its own measured size and is positioned within the frame's bounds by the
        // alignment.
        put(node, aligned(m_alignment, {0, 0, frame.width, frame.height}, child));
    }

private:
    ProposedViewSize toChild(ProposedViewSize proposal) const
    {
        return {m_x.proposeToChild(proposal.width), m_y.proposeToChild(proposal.height)};
    }
    AxisFrame m_x, m_y;
    Alignment m_alignment;
};

class FixedSizeElement final : public WrapperElement {
public:
    FixedSizeElement(AnyView content, bool horizontal, bool vertical)
        : WrapperElement(std::move(content)), m_horizontal(horizontal), m_vertical(vertical) {}
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override { return measure(node, toChild(proposal)); }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        const CGSize child = measure(node, toChild(ProposedViewSize::of(frame.size())));
        // The content's chosen size may differ from the frame; it is centred within it.
        put(node, aligned(Alignment::center(), {0, 0, frame.width, frame.height}, child));
    }

private:
    ProposedViewSize toChild(ProposedViewSize proposal) const
    {
        // A fixed axis is proposed as open, so the content reports the length it wants there,
        // whatever room is offered.
        return {m_horizontal ? std::nullopt : proposal.width, m_vertical ? std::nullopt : proposal.height};
    }
    bool m_horizontal, m_vertical;
};

// Children: the background first (behind), then the content, which alone decides the size.
class BackgroundElement final : public Element {
public:
    BackgroundElement(AnyView content, AnyView background, Alignment alignment)
        : m_content(std::move(content)), m_background(std::move(background)), m_alignment(alignment) {}
    void update(Node& node) const override { node.setChildren({m_background, m_content}); }
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override
    {
        return node.child(1).measure(proposal);
    }
    void place(Node& node, CGRect frame) const override
    {
        node.setFrame(frame);
        const CGRect bounds{0, 0, frame.width, frame.height};
        node.child(1).element().place(node.child(1), bounds);
        auto& background = node.child(0);
        // The background is offered the frame that the content decided and is aligned by its own
        // chosen size: a fill covers it, and a smaller view sits at the alignment.
        const CGSize size = background.measure(ProposedViewSize::of(frame.size()));
        background.element().place(background, aligned(m_alignment, bounds, size));
    }

private:
    AnyView m_content, m_background;
    Alignment m_alignment;
};

class ClipShapeElement final : public WrapperElement {
public:
    ClipShapeElement(AnyView content, ClipShape shape) : WrapperElement(std::move(content)), m_shape(shape) {}
    void update(Node& node) const override
    {
        WrapperElement::update(node);
        // Clipping makes the corner radius set in place cut the content's subviews too, not just
        // this view's own layer.
        node.view().setClipsToBounds(true);
    }
    void place(Node& node, CGRect frame) const override
    {
        WrapperElement::place(node, frame);
        if (node.view().layer().cornerRadius() != m_shape.cornerRadius)
            node.view().layer().setCornerRadius(m_shape.cornerRadius);
    }

private:
    ClipShape m_shape;
};

// Scales what is drawn about the centre; the layout keeps the unscaled size.
class ScaleEffectElement final : public WrapperElement {
public:
    ScaleEffectElement(AnyView content, double scale) : WrapperElement(std::move(content)), m_scale(scale) {}
    void place(Node& node, CGRect frame) const override
    {
        // The content is placed at full size first, so its frames are those of the unscaled
        // layout. The transform changes, with animation, only when the scale differs.
        WrapperElement::place(node, frame);
        const auto transform = uikit::CGAffineTransform::scale(m_scale, m_scale);
        if (node.view().transform() != transform)
            node.animate([&] { node.view().setTransform(transform); });
    }

private:
    double m_scale;
};

class EnvironmentElement final : public WrapperElement {
public:
    EnvironmentElement(AnyView content, std::function<void(EnvironmentValues&)> change)
        : WrapperElement(std::move(content)), m_change(std::move(change)) {}
    void update(Node& node) const override
    {
        // A copy of the inherited environment is changed and handed only to the content, so
        // ancestors and siblings keep the old values. Nested changes apply outermost first, so the
        // inner one wins: view.font(a).font(b) ends with a.
        EnvironmentValues environment = node.environment();
        m_change(environment);
        node.setChildren({m_content}, environment);
    }

private:
    std::function<void(EnvironmentValues&)> m_change;
};

class TapGestureElement final : public WrapperElement {
public:
    TapGestureElement(AnyView content, int count, std::function<void()> action)
        : WrapperElement(std::move(content)), m_count(count), m_action(std::move(action)) {}
    uikit::UIViewPtr makeView(Node& node) const override
    {
        auto view = uikit::UIView::make();
        // The recognizer is made once with the view, but the action may differ at each evaluation.
        // The recognizer calls through this shared slot, which update refills, so a tap runs the
        // latest closure and an empty one does nothing.
        auto action = std::make_shared<std::function<void()>>();
        node.data = action;
        auto recognizer = uikit::UITapGestureRecognizer::make([action](uikit::UIGestureRecognizer&) {
            if (*action)
                (*action)();
        });
        recognizer->setNumberOfTapsRequired(m_count);
        view->addGestureRecognizer(recognizer);
        return view;
    }
    // The slot in node.data must be the one that makeView stored for this node.
    void update(Node& node) const override
    {
        *std::static_pointer_cast<std::function<void()>>(node.data) = m_action;
        WrapperElement::update(node);
    }

private:
    int m_count;
    std::function<void()> m_action;
};

class AppearElement final : public WrapperElement {
public:
    AppearElement(AnyView content, std::function<void()> action) : WrapperElement(std::move(content)), m_action(std::move(action)) {}
    void update(Node& node) const override
    {
        WrapperElement::update(node);
        // node.data marks the node as having appeared. The action is handed to the host's
        // afterUpdate only in the update that first sees the node, not at every evaluation.
        if (!node.data) {
            node.data = std::make_shared<bool>(true);
            if (m_action)
                node.host().afterUpdate(m_action);
        }
    }

private:
    std::function<void()> m_action;
};

// Builds element E from the arguments and wraps it in an AnyView with no key.
template <class E, class... Args>
AnyView wrap(Args&&... args)
{
    return AnyView(std::make_shared<E>(std::forward<Args>(args)...));
}

} // namespace

AnyView padding(const AnyView& view, EdgeInsets insets) { return wrap<PaddingElement>(view, insets); }
AnyView frame(const AnyView& view, Frame frame) { return wrap<FrameElement>(view, frame); }
AnyView fixedSize(const AnyView& view, bool horizontal, bool vertical) { return wrap<FixedSizeElement>(view, horizontal, vertical); }
AnyView background(const AnyView& view, const AnyView& background, Alignment alignment)
{
    return wrap<BackgroundElement>(view, background, alignment);
}
AnyView clipShape(const AnyView& view, ClipShape shape) { return wrap<ClipShapeElement>(view, shape); }
AnyView scaleEffect(const AnyView& view, double scale) { return wrap<ScaleEffectElement>(view, scale); }
AnyView environment(const AnyView& view, std::function<void(EnvironmentValues&)> change)
{
    return wrap<EnvironmentElement>(view, std::move(change));
}
AnyView onTapGesture(const AnyView& view, int count, std::function<void()> action)
{
    return wrap<TapGestureElement>(view, count, std::move(action));
}
AnyView onAppear(const AnyView& view, std::function<void()> action) { return wrap<AppearElement>(view, std::move(action)); }

} // namespace detail

// The default AnyView holds an EmptyElement, so its element is never null.
AnyView::AnyView() : m_element(std::make_shared<detail::EmptyElement>()) {}

} // namespace swiftui
