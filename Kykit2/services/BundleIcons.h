#pragma once
// The application icons a bundle declares: Info.json "CFBundleIcons" → "CFBundlePrimaryIcon" →
// "CFBundleIconFiles", a list of image names, each loaded as a named image of the bundle's assets.
// Read afresh on each call; safe from any thread.

#include <memory>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIImage.h"

namespace kykit {

// The declared icons that load, in list order, each in the variant for `scale` (0: the largest);
// names that do not load and entries that are not texts are skipped. Empty when the bundle declares
// no icon list (or the entries on the way are not dictionaries).
std::vector<std::shared_ptr<const uikit::UIImage>> iconImages(const foundation::Bundle& bundle, double scale = 0);

// The last of iconImages; none when there is none.
std::shared_ptr<const uikit::UIImage> appIcon(const foundation::Bundle& bundle, double scale = 0);

} // namespace kykit
