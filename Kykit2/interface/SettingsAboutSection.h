#pragma once
// The "about" section of a declarative settings list: rows that open the about page (a sheet of
// AboutUsView), the terms-of-use and privacy-policy pages (only when given; in the browser on the
// desktop, see SafariView) and the maker's page in the store (campaign "ky-settings"), then, when
// an application is to be promoted, its banner (a tap opens its store page, campaign
// "settings-app-banner"), under the header "ABOUT" and above a footer of thanks and the
// application's version and build. A store link that does not make a URL is logged and the banner
// opens nothing. No delegate is told of taps. A view value; main thread only.

#include <optional>

#include "Kykit2/interface/About.h"
#include "Kykit2/interface/PictureLoader.h"
#include "Kykit2/services/AppInfo.h"
#include "platform/foundation/URL.h"
#include "platform/swiftui/SwiftUI.h"

namespace kykit {

struct SettingsAboutSection : swiftui::View<SettingsAboutSection> {
    About about;
    std::optional<foundation::URL> termsUrl;
    std::optional<foundation::URL> privacyUrl;
    std::optional<AppInfo> appToPromote;
    swiftui::State<bool> presentAbout{false};
    swiftui::State<bool> presentTerms{false};
    swiftui::State<bool> presentPolicy{false};
    // Where the about page and the banner read their pictures.
    PictureSource pictures;

    SettingsAboutSection(About about, std::optional<foundation::URL> termsUrl, std::optional<foundation::URL> privacyUrl,
        std::optional<AppInfo> appToPromote, PictureSource pictures = {})
        : about(std::move(about)), termsUrl(std::move(termsUrl)), privacyUrl(std::move(privacyUrl)),
          appToPromote(std::move(appToPromote)), pictures(std::move(pictures)) {}

    swiftui::AnyView body() const;

    // The about row's icon: the about's icon as a 24-point thumbnail with corners of 4, centred
    // on a transparent 32-point canvas (the canvas alone when no thumbnail can be made).
    static uikit::UIImagePtr aboutIcon(const About& about);
    // The promoted application's store page; logged, and nothing opened, when it is no URL.
    static void openStorePage(const AppInfo& appInfo);
};

} // namespace kykit
