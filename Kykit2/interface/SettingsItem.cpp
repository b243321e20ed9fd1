/*
 * Gives each kind of settings row its title and icon, and decides when two items count as equal.
 * An item holds one row kind in a variant. The factory functions build the custom and list kinds,
 * and title and icon visit the variant. Built-in titles come from the library's "Settings" table
 * and built-in icons from the library bundle. A missing icon becomes one shared blank image of 1 ×
 * 1.
 */
#include "Kykit2/interface/SettingsItem.h"

#include "Kykit2/interface/ImageExtensions.h"
#include "Kykit2/services/BundleIcons.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/CGContext.h"

namespace kykit {

namespace {

constexpr const char* kTable = "Settings";

std::string settingsText(const char* key)
{
    return libraryLocalizedString(key, kTable);
}

std::string aboutTitle()
{
    return libraryLocalizedString("About", "About");
}

// Merges the lambdas below into one visitor, so std::visit picks the overload that matches the
// held kind.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace

SettingsItem SettingsItem::custom(std::string identifier, std::string title, uikit::UIImagePtr icon)
{
    return Custom{std::move(identifier), std::move(title), std::move(icon)};
}

SettingsItem SettingsItem::customGenerator(std::string identifier, Generator generator, std::string title, uikit::UIImagePtr icon)
{
    return CustomGenerator{std::move(identifier), std::move(generator), std::move(title), std::move(icon)};
}

SettingsItem SettingsItem::customCell(std::string identifier, CellClass cellType, CellConfigure configure)
{
    return CustomCell{std::move(identifier), std::move(cellType), std::move(configure)};
}

SettingsItem SettingsItem::list(std::string title, std::vector<std::string> listItems, std::optional<int> selectedIndex)
{
    return List{std::move(title), std::move(listItems), selectedIndex};
}

// The custom cell and app banner kinds have no text and give an empty title. The privacy policy
// and custom privacy policy kinds share one title.
std::string SettingsItem::title() const
{
    return std::visit(Overloaded{
                          [](const Custom& row) { return row.title; },
                          [](const CustomGenerator& row) { return row.title; },
                          [](const CustomCell&) { return std::string(); },
                          [](const Share&) { return settingsText("share"); },
                          [](const Review&) { return settingsText("review-on-app-store"); },
                          [](const Email&) { return settingsText("email-feedback"); },
                          [](const About&) { return aboutTitle(); },
                          [](const TermsOfUse&) { return settingsText("terms-of-use"); },
                          [](const PrivacyPolicy&) { return settingsText("privacy-policy"); },
                          [](const AppBanner&) { return std::string(); },
                          [](const List& row) { return row.title; },
                          [](const CustomPrivacyPolicy&) { return settingsText("privacy-policy"); },
                          [](const OurApps&) { return settingsText("our-apps"); },
                      },
        m_value);
}

uikit::UIImagePtr SettingsItem::icon() const
{
    // Custom kinds without an icon, and kinds with no icon of their own, get the shared blank
    // image.
    return std::visit(Overloaded{
                          [](const Custom& row) { return row.icon ? row.icon : emptyImage(); },
                          [](const CustomGenerator& row) { return row.icon ? row.icon : emptyImage(); },
                          [](const CustomCell&) { return emptyImage(); },
                          [](const Share&) { return kitIcon("share"); },
                          [](const Review&) { return kitIcon("review"); },
                          [](const Email&) { return kitIcon("email"); },
                          [](const About&) { return aboutIcon(); },
                          [](const TermsOfUse&) { return kitIcon("terms"); },
                          [](const PrivacyPolicy&) { return kitIcon("privacy"); },
                          [](const AppBanner&) { return emptyImage(); },
                          [](const List&) { return emptyImage(); },
                          [](const CustomPrivacyPolicy&) { return kitIcon("privacy"); },
                          [](const OurApps&) { return kitIcon("our-apps"); },
                      },
        m_value);
}

uikit::UIImagePtr SettingsItem::aboutIcon()
{
    const double screenScale = uikit::UIScreen::main().scale();
    uikit::UIImagePtr icon;
    // The main bundle's app icon. When it is missing or no thumbnail can be made, the blank image
    // is centred in its place, so the result is always the canvas.
    if (auto appIconImage = appIcon(*foundation::Bundle::main())) {
        if (auto small = thumbnail(*appIconImage, {24, 24}, screenScale))
            icon = roundedCorners(*small, 4);
    }
    if (!icon)
        icon = emptyImage();
    // A transparent 32-point canvas at screen scale; a centred 24-point thumbnail leaves 4 points
    // on each side.
    auto canvas = drawnImage({32, 32}, Opaque::no, screenScale, [](uikit::CGContext& context) {
        context.setFillColor(uikit::UIColor::clear());
        context.fill({0, 0, 32, 32});
    });
    return centered(*canvas, *icon);
}

uikit::UIImagePtr SettingsItem::kitIcon(const std::string& name)
{
    // An icon missing from the library bundle falls back to the blank image.
    if (auto image = namedImage(name, *libraryBundle()))
        return image;
    return emptyImage();
}

uikit::UIImagePtr SettingsItem::emptyImage()
{
    // Made on the first call and then shared by every caller.
    static const uikit::UIImagePtr empty = uikit::UIImage::blank(1, 1, 1);
    return empty;
}

// Two items of the same custom kind compare by identifier alone, ignoring title and icon.
bool SettingsItem::operator==(const SettingsItem& other) const
{
    if (auto mine = as<Custom>(), theirs = other.as<Custom>(); mine && theirs)
        return mine->identifier == theirs->identifier;
    if (auto mine = as<CustomGenerator>(), theirs = other.as<CustomGenerator>(); mine && theirs)
        return mine->identifier == theirs->identifier;
    if (auto mine = as<CustomCell>(), theirs = other.as<CustomCell>(); mine && theirs)
        return mine->identifier == theirs->identifier;
    // Every other pair, including items of two different kinds, compares by title. So privacy
    // policy equals custom privacy policy, two lists with the same title are equal whatever their
    // items, and a custom cell equals an app banner because both titles are empty.
    return title() == other.title();
}

} // namespace kykit
