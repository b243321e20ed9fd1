/*
 * Builds About values: the constructor fills a missing icon or paragraph list from the main
 * bundle, the paragraph texts come from the library's localisation table, and the library's own
 * About is made once from a bundled address that must use the https scheme.
 */
#include "Kykit2/interface/About.h"

#include <utility>

#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/BundleIcons.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/StringFormat.h"

namespace kykit {

namespace {

constexpr const char* kTable = "About";
constexpr const char* kEasterEggKey = "EasterEggImageURL";
// Not a picture: a bad entry in the bundle leaves the hidden picture out rather than the screen.
constexpr const char* kFallbackEasterEgg = "https://www.vantrel.com/";

std::string text(const char* key)
{
    return libraryLocalizedString(key, kTable);
}

} // namespace

uikit::UIImagePtr defaultAppIcon()
{
    if (auto icon = appIcon(*foundation::Bundle::main())) return icon;
    return uikit::UIImage::blank(1, 1, 1);
}

// Members initialise in declaration order, so defaultDescriptions reads `year` before it is moved
// into yearMadeIn; declaring yearMadeIn before descriptions would hand it a moved-from string.
About::About(uikit::UIImagePtr icon, std::optional<std::vector<std::string>> paragraphs, std::string year,
    foundation::URL address)
    : appIconImage(icon ? std::move(icon) : defaultAppIcon())
    , descriptions(paragraphs ? std::move(*paragraphs) : defaultDescriptions(year))
    , yearMadeIn(std::move(year))
    , easterEggImageUrl(std::move(address))
{
}

std::vector<std::string> About::defaultDescriptions(const std::string& yearMadeIn)
{
    const std::string name = displayName(*foundation::Bundle::main());
    return {
        text("description-1-intro"),
        foundation::format(text("description-2-app-and-year"), { name, yearMadeIn }),
        foundation::format(text("description-3-enjoy"), { name }),
    };
}

foundation::URL About::libraryEasterEggImageUrl()
{
    const auto& info = libraryBundle()->infoDictionary();
    if (auto entry = info.find(kEasterEggKey); entry != info.end()) {
        if (const std::string* address = entry->second.text()) {
            // A malformed address or another scheme such as http falls through to the log and the
            // fallback.
            if (auto url = foundation::URL::parse(*address); url && url->scheme() == "https") return *url;
        }
    }
    logError(std::string("The library bundle has no https address under ") + kEasterEggKey, Logs::app());
    return *foundation::URL::parse(kFallbackEasterEgg);
}

const About& About::libraryDefault()
{
    // A function-local static, so libraryEasterEggImageUrl and its log run at most once.
    static const About about(nullptr, std::nullopt, "2008", libraryEasterEggImageUrl());
    return about;
}

} // namespace kykit
