#pragma once
// One section of a settings description: its rows in order and, by kind, a header title or custom
// header and footer views. The kit's kinds take their header title from the library's tables
// ("section-share" in "Settings", "About" in "About"); a customHeaderFooter section has an empty
// title, as its header view stands in for it. A header/footer configure closure receives a
// dequeued view of the section's class and returns the view to show.
//
// A plain value like SettingsItem: rows and texts are copied, closures shared. Any thread.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Kykit2/interface/SettingsItem.h"
#include "Kykit2/interface/TableViewClass.h"
#include "platform/uikit/interface/UITableViewCell.h"

namespace kykit {

class SettingsSection {
public:
    using ViewConfigure =
        std::function<std::shared_ptr<uikit::UITableViewHeaderFooterView>(std::shared_ptr<uikit::UITableViewHeaderFooterView>)>;

    struct Custom {
        std::string title;
        std::vector<SettingsItem> items;
    };
    struct CustomFooter {
        std::string title;
        std::vector<SettingsItem> items;
        HeaderFooterClass type;
        ViewConfigure configure;
    };
    struct CustomHeaderFooter {
        std::vector<SettingsItem> items;
        HeaderFooterClass headerType;
        ViewConfigure headerConfigure;
        HeaderFooterClass footerType;
        ViewConfigure footerConfigure;
    };
    struct Share {
        std::vector<SettingsItem> items;
    };
    struct About {
        std::vector<SettingsItem> items;
    };

    using Value = std::variant<Custom, CustomFooter, CustomHeaderFooter, Share, About>;

    // From a payload of one kind (`Share{"123"}`) or a Value.
    template <class Kind>
        requires(!std::is_same_v<std::remove_cvref_t<Kind>, SettingsSection> && std::is_constructible_v<Value, Kind &&>)
    SettingsSection(Kind&& kind) : m_value(std::forward<Kind>(kind)) {}

    static SettingsSection custom(std::string title, std::vector<SettingsItem> items);
    static SettingsSection customFooter(std::string title, std::vector<SettingsItem> items, HeaderFooterClass type, ViewConfigure configure);
    static SettingsSection customHeaderFooter(std::vector<SettingsItem> items, HeaderFooterClass headerType, ViewConfigure headerConfigure,
        HeaderFooterClass footerType, ViewConfigure footerConfigure);
    static SettingsSection share(std::vector<SettingsItem> items) { return Share{std::move(items)}; }
    static SettingsSection about(std::vector<SettingsItem> items) { return About{std::move(items)}; }

    const Value& value() const { return m_value; }
    template <class Kind>
    const Kind* as() const { return std::get_if<Kind>(&m_value); }

    std::string title() const;
    const std::vector<SettingsItem>& items() const;

private:
    Value m_value;
};

} // namespace kykit
