#pragma once
// The maker's fixed identifiers. The store links and the shared preferences spell these values
// out themselves; this is the one place that names them all. Replace them with the real accounts'
// values when building the product.
//
// `TEST` holds a single process-wide switch, false at start, settable from any thread.

#include <atomic>
#include <string_view>

namespace kykit {

namespace Vantrel {
// The "at=" parameter of store links (6 characters).
inline constexpr std::string_view storeAffiliateToken = "1vTq8k";
// The "pt=" parameter of store links (5 digits).
inline constexpr std::string_view storeProviderToken = "82736";
// The developer page of the store (9 digits).
inline constexpr std::string_view storeDeveloperIdentifier = "418592736";
// 10 upper-case letters and digits.
inline constexpr std::string_view developerTeamIdentifier = "V7K2QX9M4R";
// The maker's reverse-domain identifier for what its applications share.
inline constexpr std::string_view sharedAccessIdentifier = "com.vantrel.apps";
// The shared access identifier with the "group." prefix: the suite of the preferences shared by
// the maker's applications.
inline constexpr std::string_view applicationGroupIdentifier = "group.com.vantrel.apps";
// The advertising network's publisher prefix and 16 digits.
inline constexpr std::string_view advertisingPublisherIdentifier = "pub-4829175036281947";
} // namespace Vantrel

namespace TEST {
inline std::atomic<bool> flag{false};
} // namespace TEST

} // namespace kykit
