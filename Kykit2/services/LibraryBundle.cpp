/*
 * Locates the library's resource bundle by trying fixed folders in order and keeps it for the
 * process. It also opens named sub-bundles, either by resource path or through the bundle of a
 * code anchor.
 */
#include "Kykit2/services/LibraryBundle.h"

#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {
constexpr std::string_view kLibraryBundleName = "Kykit2_Kykit2";
}

std::shared_ptr<foundation::Bundle> findLibraryBundle()
{
    std::vector<std::filesystem::path> candidates;
    auto main = foundation::Bundle::main();
    candidates.push_back(main->resourcePath());
    // BundleFinder's bundle is tried only when the platform finds one for it; otherwise just the
    // two main-bundle folders are tried.
    if (auto own = foundation::Bundle::forAnchor(typeid(BundleFinder)))
        candidates.push_back(own->resourcePath());
    candidates.push_back(main->bundlePath());
    for (auto& folder : candidates)
        if (auto bundle = foundation::Bundle::atPath(folder / (std::string(kLibraryBundleName) + ".bundle")))
            return bundle;
    return nullptr;
}

const std::shared_ptr<foundation::Bundle>& libraryBundle()
{
    // The lambda runs when this local is first initialised, so a failed lookup stops the program
    // at the first call rather than at start-up.
    static const foundation::NoDestructor<std::shared_ptr<foundation::Bundle>> bundle([] {
        auto found = findLibraryBundle();
        if (!found)
            foundation::fatalError("unable to find bundle named " + std::string(kLibraryBundleName));
        return found;
    }());
    return *bundle;
}

std::shared_ptr<foundation::Bundle> bundleNamed(std::string_view name, const foundation::Bundle& parent)
{
    auto path = parent.pathForResource(name, "bundle");
    return path ? foundation::Bundle::atPath(*path) : nullptr;
}

std::shared_ptr<foundation::Bundle> bundleNamed(std::string_view name, const std::type_info& anchorClass)
{
    auto parent = foundation::Bundle::forAnchor(anchorClass);
    // When no bundle holds the anchor's code, the result is null and nothing else is searched.
    return parent ? bundleNamed(name, *parent) : nullptr;
}

} // namespace kykit
