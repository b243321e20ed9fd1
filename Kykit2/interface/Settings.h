#pragma once
// A settings screen described as data: its sections in display order (an empty list is allowed),
// which the settings screen (SettingsViewController) turns into a grouped table. A plain value;
// any thread.

#include <vector>

#include "Kykit2/interface/SettingsSection.h"

namespace kykit {

struct Settings {
    std::vector<SettingsSection> sections;

    Settings() = default;
    explicit Settings(std::vector<SettingsSection> sections) : sections(std::move(sections)) {}
};

} // namespace kykit
