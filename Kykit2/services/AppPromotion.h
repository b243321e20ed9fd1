#pragma once
// Which family application the settings screen advertises, and whether one family application
// runs on this device. The choice is deterministic: the first application, in the caller's order
// of preference, that is neither recorded as installed nor as uninstalled and whose minimum system
// version and minimum model this device meets. A version or model text that cannot be read is no
// limit. The device's system version and machine identifier are read afresh for every application
// that reaches those tests.
//
// Runs on the caller's thread; it reads the manager's lists without a lock, like every other user
// of the manager (the main thread).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kykit2/services/AppFamilyManager.h"
#include "Kykit2/services/AppInfo.h"

namespace kykit {

// The system-version test: passes unless both texts read as versions and `osVersion` is below
// the application's minimum.
bool supportsOSVersion(const AppInfo& app, std::string_view osVersion);
// The model test: passes unless both identifiers read as model codes and the model is of another
// type (exact letters) or below the minimum (major, then minor).
bool supportsModel(const AppInfo& app, const std::optional<std::string>& model);
// Both tests on the current device: the system version first, then the machine identifier.
bool isSupported(const AppInfo& app);

// The first eligible application of `apps`, in list order, or none.
std::optional<AppInfo> appToPromote(const AppFamilyManager& manager, const std::vector<AppInfo>& apps);
// The same over the applications the ids name (by id or appId), in the order of the ids; an id
// that names no application adds nothing.
std::optional<AppInfo> appToPromote(const AppFamilyManager& manager, const std::vector<std::string>& ids);

} // namespace kykit
