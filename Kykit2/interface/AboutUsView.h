#pragma once
// The about page as a declarative view: the application's icon (a square of 0.3 × the smaller
// side of the space offered, rounded), "Made by Vantrel", the paragraphs of `about` as one text and
// a link line whose whole width opens the maker's page in the store (campaign "ky-about"). Five
// taps on the icon fetch the hidden picture (see PictureLoader: https only, off the main thread,
// one read at a time) and show it in a sheet; only a decoded picture opens the sheet, anything
// else is logged and the next five taps try again; once held, the picture is never fetched again
// while the view stays placed. The title "About" shows where a host places the view in a
// navigation container. A view value; main thread only.

#include <memory>
#include <optional>

#include "Kykit2/interface/About.h"
#include "Kykit2/interface/PictureLoader.h"
#include "platform/swiftui/SwiftUI.h"

namespace kykit {

struct AboutUsView : swiftui::View<AboutUsView> {
    static constexpr double kIconShare = 0.3;
    static constexpr double kIconCornerRatio = 0.2237;
    static constexpr double kMargin = 30;

    About about;
    swiftui::State<bool> showEasterEgg{false};
    swiftui::State<std::optional<uikit::UIImagePtr>> easterEggImage{std::nullopt};
    PictureSource pictures;
    swiftui::State<std::shared_ptr<PictureLoader>> loader{std::make_shared<PictureLoader>(pictures)};

    explicit AboutUsView(About about, PictureSource pictures = {}) : about(std::move(about)), pictures(std::move(pictures)) {}

    swiftui::AnyView body() const;
    void revealEasterEgg() const;
    void openDeveloperPage() const;
};

} // namespace kykit
