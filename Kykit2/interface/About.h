#pragma once
// What an about screen shows: the application's icon, the paragraphs in order, the year the
// application was made and the address of the hidden picture that five taps on the icon fetch.
//
// A plain value, copied freely; the icon is shared (images are immutable). The texts come from
// the library's table "About" (English when the user's language lacks them, else the key), and
// the defaults are read from the main bundle when an About is made, not later. Any thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/uikit/UIImage.h"

namespace kykit {

struct About {
    uikit::UIImagePtr appIconImage;
    std::vector<std::string> descriptions;
    std::string yearMadeIn;
    foundation::URL easterEggImageUrl;

    // A missing icon becomes the main bundle's application icon (an empty image when it has
    // none); missing paragraphs become defaultDescriptions(yearMadeIn). Given values, an empty
    // list included, are kept as they are.
    About(uikit::UIImagePtr appIconImage, std::optional<std::vector<std::string>> descriptions,
        std::string yearMadeIn, foundation::URL easterEggImageUrl);

    // The introduction, the paragraph naming the application and the year, and the closing one.
    static std::vector<std::string> defaultDescriptions(const std::string& yearMadeIn);

    // The library's own: default icon and paragraphs, the year "2008" and the library's hidden
    // picture. Made once, on first use (thread-safe).
    static const About& libraryDefault();

    // The library's hidden-picture address, read from its resource bundle's information
    // dictionary ("EasterEggImageURL"); a missing or malformed entry is logged and the maker's
    // home page stands in, which is no picture and so shows nothing.
    static foundation::URL libraryEasterEggImageUrl();
};

// The main bundle's application icon; when it declares none that loads, an empty image (one
// transparent pixel, as the platform has no image without pixels).
uikit::UIImagePtr defaultAppIcon();

} // namespace kykit
