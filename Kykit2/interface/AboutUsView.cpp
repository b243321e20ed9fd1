/*
 * Builds the about page's view tree and handles its two taps: the icon's five-tap gesture asks the
 * held PictureLoader for the hidden picture and, on success, stores it and raises the sheet flag;
 * the link line opens the store page.
 */
#include "Kykit2/interface/AboutUsView.h"

#include <algorithm>

#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/Localization.h"
#include "platform/uikit/UIApplication.h"

namespace kykit {

namespace {

std::string aboutText(const char* key)
{
    return libraryLocalizedString(key, "About");
}

std::string joinedDescriptions(const std::vector<std::string>& descriptions)
{
    // Joins paragraphs with a blank line and ends with a newline, so {"a", "b"} gives "a\n\nb\n"
    // and an empty list gives just "\n".
    std::string text;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        if (i > 0)
            text += "\n\n";
        text += descriptions[i];
    }
    return text + "\n";
}

} // namespace

swiftui::AnyView AboutUsView::body() const
{
    using namespace swiftui;
    // The geometry closure and the tap handlers capture this copy rather than `this`, so they do
    // not depend on where the original value lives.
    const AboutUsView self = *this;
    auto page = GeometryReader([self](GeometryProxy geometry) -> AnyView {
        const double width = geometry.size.width;
        // For a 390 by 844 space the icon is 0.3 × 390 = 117 points square.
        const double side = kIconShare * std::min(width, geometry.size.height);
        auto icon = Image(self.about.appIconImage)
                        .resizable()
                        .scaledToFit()
                        .frame({.width = side, .height = side})
                        .clipShape(RoundedRectangle(side * kIconCornerRatio, RoundedCornerStyle::continuous))
                        .padding(Edge::top, kMargin)
                        .onTapGesture(5, [self] { self.revealEasterEgg(); });
        auto link = (Text(aboutText("description-4-1"))
                        + Text(aboutText("description-4-2")).underline().foregroundColor(Color::blue()))
                        .lineLimit(std::nullopt)
                        .onTapGesture([self] { self.openDeveloperPage(); });
        auto texts = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0},
            Text(joinedDescriptions(self.about.descriptions)), link)
                         .padding(kMargin)
                         .frame({.width = width, .alignment = Alignment::leading()});
        return ScrollView(ScrollViewOptions{.showsIndicators = false},
            VStack(icon, Text(aboutText("Made by Vantrel")).fontWeight(UIFont::Weight::thin), texts))
            // The host lays the page over its whole bounds, so the background also lies under
            // the window's safe-area insets.
            .background(Color(UIColor::systemBackground()));
    });
    return page.navigationBarTitle(aboutText("About"), TitleDisplayMode::inlineMode)
        .sheet(showEasterEgg.binding(), [picture = easterEggImage] {
            if (picture.get())
                return Image(*picture.get()).resizable().scaledToFit().padding();
            return AnyView();
        });
}

void AboutUsView::revealEasterEgg() const
{
    // A held picture ends here, so later five-tap gestures neither fetch again nor reopen the
    // sheet.
    if (easterEggImage.get())
        return;
    auto current = loader.get();
    current->fetch(current, about.easterEggImageUrl.absoluteString(), "hidden picture",
        [picture = easterEggImage, shows = showEasterEgg](const PictureLoader::Result& result) {
            if (!result)
                return;
            // The picture is set before the flag, so the sheet's content already finds it when the
            // sheet opens; a failed result leaves both unchanged.
            picture.set(*result);
            shows.set(true);
        });
}

void AboutUsView::openDeveloperPage() const
{
    uikit::UIApplication::shared().open(AppStore::shared().developerURL("ky-about"));
}

} // namespace kykit
