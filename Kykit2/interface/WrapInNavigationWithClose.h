#pragma once
// Presents any declarative view with a navigation bar whose trailing item is an "xmark" button
// that ends the presentation showing the view (a sheet closes; where nothing presents the view,
// nothing happens). The bar has no title of its own: a title the content sets shows in it. One
// column on any width. `fixedVerticalSize` lets a view take its ideal height (all lines of a long
// text) while its width stays flexible. View values; main thread only.

#include "platform/swiftui/SwiftUI.h"

namespace kykit {

struct WrapInNavigationWithClose {
    swiftui::Environment<swiftui::Binding<swiftui::PresentationMode>> presentationMode{&swiftui::EnvironmentValues::presentationMode};

    swiftui::AnyView body(swiftui::AnyView content) const;
};

swiftui::AnyView wrapInNavigationWithClose(const swiftui::AnyView& view);
swiftui::AnyView fixedVerticalSize(const swiftui::AnyView& view);

} // namespace kykit
