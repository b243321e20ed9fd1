#pragma once
// One row of a settings description: one case per row kind, each with its payload. The kit's
// own kinds get their title from the library's table "Settings" ("About" from the table "About")
// and their icon from the library bundle's images; the application's kinds (custom,
// customGenerator, customCell) carry their own and are told apart by their identifiers, which the
// kit compares and never reads otherwise. What a row does when selected is the settings screen's.
//
// A plain value: copying copies texts and lists and shares closures, images and the About.
// title() and icon() are worked out on every call. An icon is never none: an image the bundle
// lacks is the empty image. Any thread for the values; icons draw, so main thread for those.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Kykit2/interface/About.h"
#include "Kykit2/interface/TableViewClass.h"
#include "Kykit2/services/AppInfo.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/UITableViewCell.h"
#include "platform/uikit/interface/UIViewController.h"

namespace kykit {

class SettingsItem {
public:
    using Generator = std::function<std::shared_ptr<uikit::UIViewController>()>;
    // Receives the dequeued cell of the row's class; the cell it returns is shown.
    using CellConfigure = std::function<std::shared_ptr<uikit::UITableViewCell>(std::shared_ptr<uikit::UITableViewCell>)>;

    struct Custom {
        std::string identifier;
        std::string title;
        uikit::UIImagePtr icon;
    };
    struct CustomGenerator {
        std::string identifier;
        Generator generator;
        std::string title;
        uikit::UIImagePtr icon;
    };
    struct CustomCell {
        std::string identifier;
        CellClass cellType;
        CellConfigure configure;
    };
    struct Share {
        std::string appId; // the store identifier of the application to share
    };
    struct Review {
        std::string appId;
    };
    struct Email {
        std::string address; // the one recipient of feedback mail
    };
    struct About {
        kykit::About about;
    };
    struct TermsOfUse {
        foundation::URL url;
    };
    struct PrivacyPolicy {
        foundation::URL url;
    };
    struct AppBanner {
        AppInfo appInfo;
    };
    struct List {
        std::string title;
        std::vector<std::string> listItems;
        // Meant as an index into listItems; one outside it shows no choice.
        std::optional<int> selectedIndex;
    };
    struct CustomPrivacyPolicy {};
    struct OurApps {};

    using Value = std::variant<Custom, CustomGenerator, CustomCell, Share, Review, Email, About, TermsOfUse, PrivacyPolicy,
        AppBanner, List, CustomPrivacyPolicy, OurApps>;

    // From a payload of one kind (`Share{"123"}`) or a Value.
    template <class Kind>
        requires(!std::is_same_v<std::remove_cvref_t<Kind>, SettingsItem> && std::is_constructible_v<Value, Kind &&>)
    SettingsItem(Kind&& kind) : m_value(std::forward<Kind>(kind)) {}

    static SettingsItem custom(std::string identifier, std::string title, uikit::UIImagePtr icon);
    static SettingsItem customGenerator(std::string identifier, Generator generator, std::string title, uikit::UIImagePtr icon);
    static SettingsItem customCell(std::string identifier, CellClass cellType, CellConfigure configure);
    static SettingsItem share(std::string appId) { return Share{std::move(appId)}; }
    static SettingsItem review(std::string appId) { return Review{std::move(appId)}; }
    static SettingsItem email(std::string address) { return Email{std::move(address)}; }
    static SettingsItem about(kykit::About about) { return About{std::move(about)}; }
    static SettingsItem termsOfUse(foundation::URL url) { return TermsOfUse{std::move(url)}; }
    static SettingsItem privacyPolicy(foundation::URL url) { return PrivacyPolicy{std::move(url)}; }
    static SettingsItem appBanner(AppInfo appInfo) { return AppBanner{std::move(appInfo)}; }
    static SettingsItem list(std::string title, std::vector<std::string> listItems, std::optional<int> selectedIndex);
    static SettingsItem customPrivacyPolicy() { return CustomPrivacyPolicy{}; }
    static SettingsItem ourApps() { return OurApps{}; }

    const Value& value() const { return m_value; }
    // The payload when the row is of that kind, else none.
    template <class Kind>
    const Kind* as() const { return std::get_if<Kind>(&m_value); }
    template <class Kind>
    bool is() const { return std::holds_alternative<Kind>(m_value); }

    std::string title() const;
    uikit::UIImagePtr icon() const;

    // The about row's icon: the application's icon at 24 points with corners of 4 points, centred
    // on a clear 32-point canvas at the screen's scale; the bare canvas without an icon.
    static uikit::UIImagePtr aboutIcon();
    // The library bundle's image of that name; the empty image when the bundle lacks it.
    static uikit::UIImagePtr kitIcon(const std::string& name);
    // The image with no content that stands for a missing one: one transparent pixel (the
    // platform has no image without pixels), the same object every time.
    static uikit::UIImagePtr emptyImage();

    // Custom, customGenerator and customCell rows: equal identifiers within the same kind; any
    // other pair: equal titles.
    bool operator==(const SettingsItem& other) const;

private:
    Value m_value;
};

} // namespace kykit
