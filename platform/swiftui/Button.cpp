/*
 * ButtonElement makes a ButtonControl once. On each update it hands the control the current action
 * and lays out the label as its only child, in system blue unless a foreground colour is set. The
 * label's view takes no touches, so presses reach the control, which dims its subviews while
 * highlighted.
 */
#include "platform/swiftui/Button.h"

#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UIControl.h"

namespace swiftui {

namespace {

constexpr double kPressedAlpha = 0.2;

// Takes every touch of its area (its label's views take none) and fades while pressed.
class ButtonControl final : public uikit::UIControl {
public:
    ButtonControl() : UIControl(Private{}, {}) {}
    std::function<void()> action;

protected:
    void stateDidChange() override
    {
        // Highlighted subviews drop to alpha 0.2; any other state restores 1.
        for (auto& subview : subviews())
            subview->setAlpha(isHighlighted() ? kPressedAlpha : 1);
    }
};

class ButtonElement final : public detail::Element {
public:
    ButtonElement(std::function<void()> action, AnyView label) : m_action(std::move(action)), m_label(std::move(label)) {}
    uikit::UIViewPtr makeView(detail::Node&) const override
    {
        auto control = std::make_shared<ButtonControl>();
        control->addAction(
            [raw = control.get()](uikit::UIControl&) {
                if (raw->action)
                    raw->action();
            },
            uikit::UIControlEvents::touchUpInside);
        return control;
    }
    void update(detail::Node& node) const override
    {
        auto& control = static_cast<ButtonControl&>(node.view());
        control.action = m_action;
        EnvironmentValues environment = node.environment();
        if (!environment.foregroundColor)
            environment.foregroundColor = uikit::kSystemBlue;
        node.setChildren({m_label}, environment);
        node.child(0).view().setUserInteractionEnabled(false);
    }

private:
    std::function<void()> m_action;
    AnyView m_label;
};

} // namespace

detail::ElementPtr Button::element() const
{
    return std::make_shared<ButtonElement>(m_action, m_label);
}

} // namespace swiftui
