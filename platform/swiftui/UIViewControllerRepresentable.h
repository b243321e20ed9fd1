#pragma once
// A screen of the view layer shown as a declarative view (a browser, a share sheet, a mail
// composer inside a sheet). The view of one's own derives from
// UIViewControllerRepresentable<Self, Controller, Coordinator> and gives:
//
//   std::shared_ptr<Controller> makeUIViewController(Context& context) const;   // once per place
//   void updateUIViewController(Controller& controller, Context& context) const; // every evaluation
//   std::shared_ptr<Coordinator> makeCoordinator() const;  // only with a Coordinator, made first
//
// A view whose values never change its screen need not give updateUIViewController: the default
// leaves the screen as it was made. It is still the view's own member, so a caller that wraps one
// view in another can hand its updates on.
//
// The controller and the coordinator live as long as the view's place; the controller's view
// takes all the room offered. Environment fields of the view are read as in any view; the context
// also carries the environment. Main thread only.

#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "platform/swiftui/View.h"
#include "platform/uikit/interface/UIViewController.h"

namespace swiftui {

template <class Coordinator>
struct UIViewControllerRepresentableContext {
    std::shared_ptr<Coordinator> coordinator;
    EnvironmentValues environment;
};

namespace detail {

class RepresentableBase : public Element {
public:
    CGSize sizeThatFits(Node& node, ProposedViewSize proposal) const override;

protected:
    static void attach(Node& node, const std::vector<DynamicProperty*>& properties);
    static const EnvironmentValues& environment(Node& node);
    static std::shared_ptr<void>& data(Node& node);
};

template <class Self, class Controller, class Coordinator>
class RepresentableElement final : public RepresentableBase {
public:
    explicit RepresentableElement(Self value) : m_value(std::move(value)) {}
    std::type_index kind() const override { return typeid(Self); }

    uikit::UIViewPtr makeView(Node& node) const override
    {
        auto state = std::make_shared<State>();
        auto value = attached(node);
        if constexpr (!std::is_void_v<Coordinator>)
            state->context.coordinator = (*value)->makeCoordinator();
        state->context.environment = environment(node);
        state->controller = (*value)->makeUIViewController(state->context);
        data(node) = state;
        return state->controller ? state->controller->view() : uikit::UIView::make();
    }
    void update(Node& node) const override
    {
        auto state = std::static_pointer_cast<State>(data(node));
        auto value = attached(node);
        state->context.environment = environment(node);
        if (state->controller)
            (*value)->updateUIViewController(*state->controller, state->context);
    }

private:
    struct State {
        UIViewControllerRepresentableContext<Coordinator> context;
        std::shared_ptr<Controller> controller;
    };
    std::shared_ptr<std::optional<Self>> attached(Node& node) const
    {
        auto copy = std::make_shared<std::optional<Self>>();
        std::vector<DynamicProperty*> properties;
        {
            PropertyCollector collector(copy.get(), sizeof(std::optional<Self>));
            copy->emplace(m_value);
            properties = collector.take();
        }
        attach(node, properties);
        return copy;
    }
    Self m_value;
};

} // namespace detail

template <class Self, class Controller, class Coordinator = void>
class UIViewControllerRepresentable : public View<Self> {
public:
    using Context = UIViewControllerRepresentableContext<Coordinator>;

    detail::ElementPtr element() const
    {
        return std::make_shared<detail::RepresentableElement<Self, Controller, Coordinator>>(static_cast<const Self&>(*this));
    }

    // Leaves the screen as it was made.
    void updateUIViewController(Controller&, Context&) const {}
};

} // namespace swiftui
