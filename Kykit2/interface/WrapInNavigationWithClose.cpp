/*
 * Makes the navigation wrapper as a view modifier. The close button's action reads the
 * presentation mode through the environment binding, dismisses it and writes the value back
 * through the same binding.
 */
#include "Kykit2/interface/WrapInNavigationWithClose.h"

namespace kykit {

swiftui::AnyView WrapInNavigationWithClose::body(swiftui::AnyView content) const
{
    using namespace swiftui;
    // The platform's navigation container is a single stack on every width.
    auto close = Button(
        [mode = presentationMode] {
            auto value = mode.get().get();
            value.dismiss();
            mode.get().set(value);
        },
        Image::systemName("xmark").padding());
    // The close button goes in the trailing slot and the leading slot is left empty.
    return NavigationView(content.navigationBarItems(std::nullopt, AnyView(close)));
}

swiftui::AnyView wrapInNavigationWithClose(const swiftui::AnyView& view)
{
    return view.modifier(WrapInNavigationWithClose{});
}

swiftui::AnyView fixedVerticalSize(const swiftui::AnyView& view)
{
    return view.fixedSize(false, true);
}

} // namespace kykit
