#include "Kykit2/interface/AppBannerView.h"

#include <random>

#include "Kykit2/services/ColorExtensions.h"
#include "Kykit2/services/Logging.h"

namespace kykit {

namespace {

uikit::UIColor readTint(const AppInfo& appInfo)
{
    if (!appInfo.tint)
        return uikit::UIColor::black();
    const uikit::UIColor tint = colorWithHexString(*appInfo.tint, 1);
    if (tint.alpha > 0)
        return tint;
    // A transparent row would leave the white titles on whatever lies behind the card.
    logError("The tint of " + appInfo.name + " is not hexadecimal: \"" + *appInfo.tint + "\"; the banner's row is black",
        Logs::ui());
    return uikit::UIColor::black();
}

// A picture resized to its frame: in proportion filling it (`mode`), or stretched to it (none).
swiftui::AnyView picture(const std::optional<uikit::UIImagePtr>& image, std::optional<swiftui::ContentMode> mode)
{
    using namespace swiftui;
    if (!image || !*image)
        return Color::gray();
    auto resized = Image(*image).resizable();
    return mode ? resized.aspectRatio(*mode) : resized;
}

// What a read needs, and nothing that keeps the loader alive: a reply that arrives after the
// view left finds its loader gone and is dropped.
struct Missing {
    std::weak_ptr<PictureLoader> loader;
    std::string iconURL, bannerURL;
    swiftui::State<std::optional<uikit::UIImagePtr>> icon, cover;
};

// Fetches the icon, then the cover, each only while absent; the second read starts when the
// first has ended, whatever became of it.
void loadMissing(const Missing& missing, bool iconDone)
{
    using Result = PictureLoader::Result;
    auto loader = missing.loader.lock();
    if (!loader)
        return;
    if (!iconDone && !missing.icon.get()) {
        loader->fetch(missing.loader, missing.iconURL, "icon", [missing](const Result& result) {
            if (result)
                missing.icon.set(*result);
            loadMissing(missing, true);
        });
        return;
    }
    if (!missing.cover.get()) {
        loader->fetch(missing.loader, missing.bannerURL, "cover", [cover = missing.cover](const Result& result) {
            if (result)
                cover.set(*result);
        });
    }
}

} // namespace

const std::vector<std::string>& AppBannerView::headerEmoji()
{
    static const std::vector<std::string> emoji{"🐣", "🐶", "🐱", "🐨", "🐹", "🐧", "🐼"};
    return emoji;
}

AppBannerView::AppBannerView(AppInfo info, PictureSource source)
    : appInfo(std::move(info)), tintColor(readTint(appInfo)), pictures(std::move(source))
{
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, headerEmoji().size() - 1);
    headerText = std::string(kHeaderSentence) + " " + headerEmoji()[pick(random)];
}

swiftui::AnyView AppBannerView::body() const
{
    using namespace swiftui;
    auto cover = picture(coverImage.get(), ContentMode::fill)
                     .frame({.maxWidth = kMaxWidth, .maxHeight = kCoverHeight});
    auto icon = picture(appIconImage.get(), std::nullopt)
                    .frame({.width = kIconSide, .height = kIconSide})
                    .clipShape(RoundedRectangle(kIconSide * kIconCornerRatio, RoundedCornerStyle::continuous));
    auto titles = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 0},
        Text(appInfo.name).font(UIFont::preferredFont(UIFont::TextStyle::headline)),
        Text(appInfo.slogan).font(UIFont::preferredFont(UIFont::TextStyle::subheadline)))
                      .foregroundColor(UIColor::white())
                      .padding(Edge::leading, 8);
    auto row = HStack(icon, titles)
                   .padding()
                   .frame({.maxWidth = kMaxWidth, .alignment = Alignment::leading()})
                   .background(Color(tintColor));
    auto card = VStack(VStackOptions{.spacing = 0}, cover, row).clipShape(RoundedRectangle(kCornerRadius));
    return VStack(VStackOptions{.spacing = 8},
        Text(headerText).font(UIFont::preferredFont(UIFont::TextStyle::caption1)).fontWeight(UIFont::Weight::light), card)
        .onAppear([self = *this] { self.loadImages(); });
}

void AppBannerView::loadImages() const
{
    auto current = loader.get();
    if (current->isLoading())
        return;
    loadMissing(Missing{current, appInfo.iconURL, appInfo.bannerURL, appIconImage, coverImage}, false);
}

} // namespace kykit
