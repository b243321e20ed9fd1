/*
 * Builds the about section of the declarative settings list. body lays out the rows in a fixed
 * order: about, terms if given, privacy if given, our apps, then the banner if there is one. Each
 * of the first three rows flips its own State flag, which is bound to a sheet. body then puts the
 * rows under an uppercased header and above a footer showing the version and build. aboutIcon and
 * openStorePage are static helpers that body calls, so they read nothing from the section.
 */
#include "Kykit2/interface/SettingsAboutSection.h"

#include "Kykit2/interface/AboutUsView.h"
#include "Kykit2/interface/AppBannerView.h"
#include "Kykit2/interface/ImageExtensions.h"
#include "Kykit2/interface/SafariView.h"
#include "Kykit2/interface/SettingsRow.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/TextCase.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/CGContext.h"

namespace kykit {

namespace {

// Text from the library's "Settings" table.
std::string settingsText(const char* key)
{
    return libraryLocalizedString(key, "Settings");
}

// An action that flips the flag, which opens or closes the sheet bound to it.
std::function<void()> toggle(const swiftui::State<bool>& flag)
{
    return [flag] { flag.set(!flag.get()); };
}

} // namespace

uikit::UIImagePtr SettingsAboutSection::aboutIcon(const About& about)
{
    const double screenScale = uikit::UIScreen::main().scale();
    uikit::UIImagePtr icon;
    if (about.appIconImage) {
        if (auto small = thumbnail(*about.appIconImage, {24, 24}, screenScale))
            icon = roundedCorners(*small, 4);
    }
    // A transparent 32-point canvas at screen scale; a centred 24-point icon leaves 4 points on
    // each side.
    auto canvas = drawnImage({32, 32}, Opaque::no, screenScale, [](uikit::CGContext& context) {
        context.setFillColor(uikit::UIColor::clear());
        context.fill({0, 0, 32, 32});
    });
    return icon ? centered(*canvas, *icon) : canvas;
}

void SettingsAboutSection::openStorePage(const AppInfo& appInfo)
{
    // The store link carries the campaign "settings-app-banner".
    const std::string link = AppStore::shared().appLink(appInfo.appStoreId, "settings-app-banner");
    auto url = foundation::URL::parse(link);
    // A link that does not parse is logged with the app's name and is not opened.
    if (!url) {
        logError("The store link of " + appInfo.name + " is no URL: \"" + link + "\"; the banner opens nothing", Logs::ui());
        return;
    }
    uikit::UIApplication::shared().open(*url);
}

swiftui::AnyView SettingsAboutSection::body() const
{
    using namespace swiftui;
    std::vector<AnyView> rows;
    // The sheet builder holds its own copies of about and pictures, captured by value.
    rows.push_back(SettingsRow(aboutIcon(about), libraryLocalizedString("About", "About"), toggle(presentAbout))
            .sheet(presentAbout.binding(), [about = about, pictures = pictures] { return AboutUsView(about, pictures); }));
    if (termsUrl)
        rows.push_back(SettingsRow(SettingsRow::libraryIcon("terms"), settingsText("terms-of-use"), toggle(presentTerms))
                .sheet(presentTerms.binding(), [url = *termsUrl] { return SafariView(url); }));
    if (privacyUrl)
        rows.push_back(SettingsRow(SettingsRow::libraryIcon("privacy"), settingsText("privacy-policy"), toggle(presentPolicy))
                .sheet(presentPolicy.binding(), [url = *privacyUrl] { return SafariView(url); }));
    // This row opens the maker's store page directly, with no sheet or flag.
    rows.push_back(SettingsRow(SettingsRow::libraryIcon("our-apps"), settingsText("our-apps"),
        [] { uikit::UIApplication::shared().open(AppStore::shared().developerURL("ky-settings")); }));
    if (appToPromote)
        rows.push_back(HStack(Spacer(),
            AppBannerView(*appToPromote, pictures).onTapGesture([app = *appToPromote] { openStorePage(app); }), Spacer())
                           .padding(Edge::vertical, 8));

    const auto bundle = foundation::Bundle::main();
    // Version and build come from the main bundle, filled into the format text in that order.
    auto footer = HStack(Spacer(),
        VStack(Text(settingsText("made-with-love")).fontWeight(UIFont::Weight::light),
            Text(foundation::format(settingsText("version %@ build %@"), {version(*bundle), build(*bundle)}))
                .fontWeight(UIFont::Weight::light)),
        Spacer())
                      .font(UIFont::preferredFont(UIFont::TextStyle::footnote))
                      .foregroundColor(Color::secondary());
    // The header is the localized "About" in upper case.
    return Section(SectionOptions{.header = AnyView(Text(foundation::uppercased(libraryLocalizedString("About", "About")))),
                       .footer = AnyView(footer)},
        rows);
}

} // namespace kykit
