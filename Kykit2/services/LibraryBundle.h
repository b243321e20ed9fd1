#pragma once
// Finding the house library's resource bundle, "Kykit2_Kykit2.bundle" (its localisation tables,
// icons and the application-family list), and opening named bundles inside other bundles.
//
// libraryBundle() looks once, on first use (thread-safe: concurrent first calls look once and get
// the same bundle), and keeps the bundle for the life of the process. A missing library bundle is
// a packaging fault, not a run-time condition: the program stops with
// "unable to find bundle named Kykit2_Kykit2".

#include <memory>
#include <string_view>
#include <typeinfo>

#include "platform/foundation/Bundle.h"

namespace kykit {

// The anchor for "the bundle containing the library's code"; it has no other use.
class BundleFinder {};

// The library's resource bundle; stops the program when it cannot be found.
const std::shared_ptr<foundation::Bundle>& libraryBundle();

// The lookup behind libraryBundle(), run anew on each call, without stopping: the first folder that
// opens among <main resource folder>, <BundleFinder's bundle's resource folder> and <main bundle
// folder>, each followed by "Kykit2_Kykit2.bundle"; null when none does.
std::shared_ptr<foundation::Bundle> findLibraryBundle();

// The resource "<name>.bundle" of `parent`, opened as a bundle; null when there is none.
std::shared_ptr<foundation::Bundle> bundleNamed(std::string_view name, const foundation::Bundle& parent);
// The same, in the bundle that holds the code of `anchorClass` (e.g. typeid(BundleFinder)).
std::shared_ptr<foundation::Bundle> bundleNamed(std::string_view name, const std::type_info& anchorClass);

} // namespace kykit
