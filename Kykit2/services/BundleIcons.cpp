/*
 * Walks the nested icon declaration of the bundle's information dictionary one level at a time and
 * loads each named image at the given scale. `appIcon` is a thin choice over the list that
 * `iconImages` returns.
 */
#include "Kykit2/services/BundleIcons.h"

namespace kykit {

namespace {

// Returns a pointer into the dictionary, or null for a missing key. The value's type is checked by
// the caller.
const foundation::PropertyList* entry(const foundation::Dictionary& dictionary, const char* key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

} // namespace

std::vector<std::shared_ptr<const uikit::UIImage>> iconImages(const foundation::Bundle& bundle, double scale)
{
    std::vector<std::shared_ptr<const uikit::UIImage>> images;
    const auto* icons = entry(bundle.infoDictionary(), "CFBundleIcons");
    // Each step is null when the step before it was missing or not the expected container type. So
    // the single check on `names` below covers every way the chain can break.
    const auto* iconsDictionary = icons ? icons->dictionary() : nullptr;
    const auto* primary = iconsDictionary ? entry(*iconsDictionary, "CFBundlePrimaryIcon") : nullptr;
    const auto* primaryDictionary = primary ? primary->dictionary() : nullptr;
    const auto* files = primaryDictionary ? entry(*primaryDictionary, "CFBundleIconFiles") : nullptr;
    const auto* names = files ? files->array() : nullptr;
    if (!names)
        return images;
    for (const auto& name : *names) {
        const auto* text = name.text();
        if (!text)
            continue;
        if (auto image = uikit::UIImage::named(*text, bundle, scale))
            images.push_back(std::move(image));
    }
    return images;
}

std::shared_ptr<const uikit::UIImage> appIcon(const foundation::Bundle& bundle, double scale)
{
    auto images = iconImages(bundle, scale);
    if (images.empty())
        return nullptr;
    // The last image that loaded, not the last declared name: when the final name fails to load,
    // the one before it is chosen.
    return images.back();
}

} // namespace kykit
