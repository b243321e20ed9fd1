#pragma once
// A button: its label (any view, in the tint colour unless the label sets its own) runs the
// action when clicked, a press and a release inside it; the label fades while pressed.

#include <functional>

#include "platform/swiftui/View.h"

namespace swiftui {

class Button : public View<Button> {
public:
    Button(std::function<void()> action, AnyView label) : m_action(std::move(action)), m_label(std::move(label)) {}
    detail::ElementPtr element() const;

private:
    std::function<void()> m_action;
    AnyView m_label;
};

} // namespace swiftui
