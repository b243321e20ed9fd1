#include "Kykit2/interface/SettingsRow.h"

#include "Kykit2/interface/SettingsItem.h"

namespace kykit {

swiftui::AnyView SettingsRow::body() const
{
    using namespace swiftui;
    // The gesture's view spans the stack, so the spacer's free room takes taps too.
    return HStack(Image(uiImage), Text(text), Spacer()).onTapGesture(action);
}

uikit::UIImagePtr SettingsRow::libraryIcon(const std::string& name)
{
    return SettingsItem::kitIcon(name);
}

} // namespace kykit
