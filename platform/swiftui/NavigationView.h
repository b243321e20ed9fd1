#pragma once
// A navigation container: its content sits under a navigation bar (a UINavigationController
// whose root screen shows the content), one column at any width. The navigationBarTitle and
// navigationBarItems that the content sets show in that bar. Main thread only.

#include "platform/swiftui/View.h"

namespace swiftui {

class NavigationView : public View<NavigationView> {
public:
    explicit NavigationView(AnyView content) : m_content(std::move(content)) {}
    detail::ElementPtr element() const;

private:
    AnyView m_content;
};

} // namespace swiftui
