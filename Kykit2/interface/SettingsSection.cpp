/*
 * Builds the three custom section kinds and answers a section's header title and rows by its kind.
 * Share and About sections take their titles from the library's tables, and a customHeaderFooter
 * section has no title.
 */
#include "Kykit2/interface/SettingsSection.h"

#include "Kykit2/services/Localization.h"

namespace kykit {

SettingsSection SettingsSection::custom(std::string title, std::vector<SettingsItem> items)
{
    return Custom{std::move(title), std::move(items)};
}

SettingsSection SettingsSection::customFooter(std::string title, std::vector<SettingsItem> items, HeaderFooterClass type, ViewConfigure configure)
{
    return CustomFooter{std::move(title), std::move(items), std::move(type), std::move(configure)};
}

SettingsSection SettingsSection::customHeaderFooter(std::vector<SettingsItem> items, HeaderFooterClass headerType,
    ViewConfigure headerConfigure, HeaderFooterClass footerType, ViewConfigure footerConfigure)
{
    return CustomHeaderFooter{std::move(items), std::move(headerType), std::move(headerConfigure), std::move(footerType),
        std::move(footerConfigure)};
}

// Kinds are tried in turn; CustomHeaderFooter falls through to the empty string, which the
// settings screen reads as no header title.
std::string SettingsSection::title() const
{
    if (auto section = as<Custom>())
        return section->title;
    if (auto section = as<CustomFooter>())
        return section->title;
    if (as<Share>())
        return libraryLocalizedString("section-share", "Settings");
    if (as<About>())
        return libraryLocalizedString("About", "About");
    return {};
}

const std::vector<SettingsItem>& SettingsSection::items() const
{
    // Every kind has a member named items, so one generic lambda covers all five; the reference
    // points into this section's value and lives only as long as it.
    return std::visit([](const auto& section) -> const std::vector<SettingsItem>& { return section.items; }, m_value);
}

} // namespace kykit
