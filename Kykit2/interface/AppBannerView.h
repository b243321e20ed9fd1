#pragma once
// A card that promotes another application of the family, as a declarative view: a header line
// ("Hope you try this app" and a random animal emoji), the cover picture (at most 375 × 150,
// filled in proportion) and a row in the application's tint with its icon (stretched to a square
// of 38 points), name and slogan in white; the card is at most 375 wide with corners of 10. Gray
// fills stand for pictures not yet held. Each time the view comes on screen the icon, then the
// cover, are fetched while absent, one read at a time (see PictureLoader: https only, off the main
// thread, applied while the view is placed). A tint that is no hexadecimal colour gives black,
// logged, so the white titles stay readable. No tap of its own. A view value; main thread only.

#include <memory>
#include <optional>
#include <string>

#include "Kykit2/interface/PictureLoader.h"
#include "Kykit2/services/AppInfo.h"
#include "platform/swiftui/SwiftUI.h"

namespace kykit {

struct AppBannerView : swiftui::View<AppBannerView> {
    static constexpr double kMaxWidth = 375;
    static constexpr double kCoverHeight = 150;
    static constexpr double kCornerRadius = 10;
    static constexpr double kIconSide = 38;
    static constexpr double kIconCornerRatio = 0.2237;

    AppInfo appInfo;
    std::string headerText;
    uikit::UIColor tintColor;
    swiftui::State<std::optional<uikit::UIImagePtr>> coverImage{std::nullopt};
    swiftui::State<std::optional<uikit::UIImagePtr>> appIconImage{std::nullopt};
    PictureSource pictures;
    swiftui::State<std::shared_ptr<PictureLoader>> loader{std::make_shared<PictureLoader>(pictures)};

    explicit AppBannerView(AppInfo appInfo, PictureSource pictures = {});

    swiftui::AnyView body() const;
    void loadImages() const;

    // The seven animals the header ends with, one of which is picked at random.
    static const std::vector<std::string>& headerEmoji();
    static constexpr const char* kHeaderSentence = "Hope you try this app";
};

} // namespace kykit
