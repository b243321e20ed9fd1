/*
 * Shows a Settings description as a grouped table and carries out the kit's row kinds when tapped.
 * The table is made lazily on the first call to tableView(), which registers every cell and
 * header/footer class the description needs before any dequeue. The data source and delegate
 * methods then read sections and rows from m_settings by index path. A tap runs runAction for the
 * row's kind and, unless the action declines, tells the delegate. Mail composition uses this
 * controller as the compose delegate, which dismisses the composer when done.
 */
#include "Kykit2/interface/SettingsViewController.h"

#include "Kykit2/interface/AppBannerCell.h"
#include "Kykit2/interface/AboutViewController.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/LibraryBundle.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/StringFormat.h"
#include "platform/safariservices/interface/SFSafariViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIActivityViewController.h"
#include "platform/uikit/interface/UIBarButtonItem.h"
#include "platform/uikit/interface/UINavigationController.h"

namespace kykit {

using uikit::IndexPath;
using uikit::UITableView;
using uikit::UITableViewCell;

namespace {

constexpr const char* kTable = "Settings";
constexpr const char* kDefaultCellIdentifier = "UITableViewCell";

// The rows' texts were written for the phone's width, and a window may be narrower: a label of one
// line that would be cut with "…" breaks between words instead, and its row grows with it (every
// row is as tall as its content). A label that shrinks its font to fit keeps its one line.
void letLabelsWrap(uikit::UIView& view)
{
    // Walks the whole subview tree depth first, so labels nested inside stacks or custom views are
    // reached as well.
    for (const auto& subview : view.subviews()) {
        auto label = std::dynamic_pointer_cast<uikit::UILabel>(subview);
        // Only one-line labels change: labels already allowed several lines keep their limit, and
        // numberOfLines 0 means no limit.
        if (label && label->numberOfLines() == 1 && !label->adjustsFontSizeToFitWidth()) {
            label->setNumberOfLines(0);
            label->setLineBreakMode(uikit::NSLineBreakMode::byWordWrapping);
        }
        letLabelsWrap(*subview);
    }
}

} // namespace

// Texts come from the first bundle and numbers from the second; with the untranslated key this
// gives e.g. "version 2.1 build 57", a line break, then the made-with-love line.
std::string versionFooterText(const foundation::Bundle& strings, const foundation::Bundle& application)
{
    const std::string format = localizedString("version %@ build %@", kTable, strings);
    const std::string versionLine =
        foundation::format(format, {foundation::PropertyList(version(application)), foundation::PropertyList(build(application))});
    return versionLine + "\n" + localizedString("made-with-love", kTable, strings);
}

SettingsViewController::SettingsViewController(Settings settings, CloseButton closeButton)
    : m_settings(std::move(settings))
    , m_showCloseButton(closeButton == CloseButton::shown)
{
}

void SettingsViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    setupViews();
}

void SettingsViewController::setupViews()
{
    // The done button targets close through shared_from_this, so this controller must already be
    // owned by a shared_ptr.
    if (m_showCloseButton)
        navigationItem().setRightBarButtonItem(uikit::UIBarButtonItem::make(uikit::UIBarButtonItem::SystemItem::done,
            shared_from_this(), uikit::Selector::make<&SettingsViewController::close>("close:")));
    setTitle(libraryLocalizedString("Settings", kTable));
    auto root = view();
    root->setBackgroundColor(uikit::UIColor::white());
    // tableView() builds and registers the table on first use; the constraints pin it to all four
    // edges of the root view.
    auto table = tableView();
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(table);
    uikit::NSLayoutConstraint::activate({
        table->topAnchor().constraintEqualTo(root->topAnchor()),
        table->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        table->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        table->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
    });
}

// Collects the cell classes of the row kinds that use a class of their own, one entry per row, so
// a class may appear several times. All other kinds use the default cell registered under
// kDefaultCellIdentifier.
std::vector<CellClass> SettingsViewController::cellTypes() const
{
    std::vector<CellClass> types;
    for (const auto& section : m_settings.sections)
        for (const auto& row : section.items()) {
            if (auto custom = row.as<SettingsItem::CustomCell>())
                types.push_back(custom->cellType);
            else if (row.is<SettingsItem::AppBanner>())
                types.push_back(CellClass::of<AppBannerCell>());
            else if (row.is<SettingsItem::List>())
                types.push_back(CellClass::of<UITableViewStyle1Cell>());
        }
    return types;
}

// A customHeaderFooter section adds two classes and a customFooter section adds one; Custom, Share
// and About sections only use the table's titles.
std::vector<HeaderFooterClass> SettingsViewController::headerFooterViewTypes() const
{
    std::vector<HeaderFooterClass> types;
    for (const auto& section : m_settings.sections) {
        if (auto both = section.as<SettingsSection::CustomHeaderFooter>()) {
            types.push_back(both->headerType);
            types.push_back(both->footerType);
        } else if (auto footer = section.as<SettingsSection::CustomFooter>()) {
            types.push_back(footer->type);
        }
    }
    return types;
}

// The reload goes through the main queue and holds only a weak reference, so a controller released
// before the block runs is not kept alive and nothing reloads.
void SettingsViewController::reload()
{
    std::weak_ptr<UIViewController> weak = weak_from_this();
    foundation::DispatchQueue::main()->async([weak] {
        if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock()))
            self->tableView()->reloadData();
    });
}

std::shared_ptr<UITableView> SettingsViewController::tableView()
{
    // Classes are registered once, from the description held when the table is made; every dequeue
    // in makeCell and dequeueHeaderFooter relies on this.
    if (!m_tableView) {
        m_tableView = UITableView::make(UITableView::Style::grouped);
        m_tableView->registerCellClass<UITableViewCell>(kDefaultCellIdentifier);
        for (const auto& type : cellTypes())
            type.registerWith(*m_tableView);
        for (const auto& type : headerFooterViewTypes())
            type.registerWith(*m_tableView);
        // Needs this controller to be owned by a shared_ptr; the same object serves as both data
        // source and delegate.
        auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
        m_tableView->setDataSource(std::static_pointer_cast<uikit::UITableViewDataSource>(self));
        m_tableView->setDelegate(std::static_pointer_cast<uikit::UITableViewDelegate>(self));
        m_tableView->setTableFooterView(footerLabel());
    }
    return m_tableView;
}

std::shared_ptr<uikit::UILabel> SettingsViewController::footerLabel()
{
    if (!m_footerLabel) {
        m_footerLabel = uikit::UILabel::make();
        m_footerLabel->setText(versionFooterText(*libraryBundle(), *foundation::Bundle::main()));
        m_footerLabel->setFont(uikit::UIFont::systemFont(14, uikit::UIFont::Weight::light));
        m_footerLabel->setTextColor(uikit::UIColor::lightGray());
        m_footerLabel->setBackgroundColor(uikit::UIColor::clear());
        m_footerLabel->setTextAlignment(uikit::NSTextAlignment::center);
        m_footerLabel->setNumberOfLines(0);
        m_footerLabel->setAdjustsFontSizeToFitWidth(true);
        m_footerLabel->setAdjustsFontForContentSizeCategory(true);
        // The table stretches its footer to its own width; the height is the label's.
        const auto origin = m_footerLabel->frame();
        // Keeps the label's current origin and sets only the size, 0 by 50 points.
        m_footerLabel->setFrame({origin.x, origin.y, 0, 50});
    }
    return m_footerLabel;
}

void SettingsViewController::close()
{
    dismiss(uikit::Animated::yes);
}

const SettingsItem& SettingsViewController::item(IndexPath indexPath) const
{
    // at() throws on an index path outside the description rather than reading past it.
    return m_settings.sections.at(indexPath.section).items().at(indexPath.row);
}

std::shared_ptr<uikit::UITableViewHeaderFooterView> SettingsViewController::dequeueHeaderFooter(const HeaderFooterClass& type)
{
    // A view comes back only for a class registered in tableView(); an unregistered one stops the
    // program with its identifier in the message.
    auto view = tableView()->dequeueReusableHeaderFooterView(type.reuseIdentifier);
    if (!view)
        foundation::fatalError("Failed to dequeue a header/footer: " + type.reuseIdentifier);
    return view;
}

int SettingsViewController::numberOfSections(UITableView&)
{
    return int(m_settings.sections.size());
}

int SettingsViewController::numberOfRows(UITableView&, int section)
{
    return int(m_settings.sections.at(section).items().size());
}

std::shared_ptr<UITableViewCell> SettingsViewController::cellForRow(UITableView& table, IndexPath indexPath)
{
    // A custom configure closure may return null; the check keeps letLabelsWrap away from it.
    auto cell = makeCell(table, indexPath);
    // The banner is a picture with its own layout; every other row shows its texts whole.
    if (cell && !item(indexPath).is<SettingsItem::AppBanner>())
        letLabelsWrap(*cell->contentView());
    return cell;
}

std::shared_ptr<UITableViewCell> SettingsViewController::makeCell(UITableView& table, IndexPath indexPath)
{
    const SettingsItem& row = item(indexPath);
    // List, AppBanner and CustomCell rows have cell classes of their own; every other kind shares
    // the default cell, filled with the row's title and icon.
    if (auto list = row.as<SettingsItem::List>()) {
        auto cell = dequeueCell<UITableViewStyle1Cell>(indexPath);
        cell->textLabel()->setText(list->title);
        const auto index = list->selectedIndex;
        // An index outside the choices is a faulty description: it shows no choice rather than
        // reading past the list.
        const bool valid = index && *index >= 0 && std::size_t(*index) < list->listItems.size();
        cell->detailTextLabel()->setText(valid ? list->listItems[std::size_t(*index)] : "");
        cell->setAccessoryType(UITableViewCell::AccessoryType::disclosureIndicator);
        return cell;
    }
    if (auto banner = row.as<SettingsItem::AppBanner>()) {
        auto cell = dequeueCell<AppBannerCell>(indexPath);
        cell->configure(banner->appInfo);
        return cell;
    }
    if (auto custom = row.as<SettingsItem::CustomCell>()) {
        auto cell = table.dequeueReusableCell(custom->cellType.reuseIdentifier, indexPath);
        // Without a configure closure the dequeued cell is shown as it is.
        return custom->configure ? custom->configure(cell) : cell;
    }
    auto cell = table.dequeueReusableCell(kDefaultCellIdentifier, indexPath);
    cell->textLabel()->setText(row.title());
    // The platform's empty image is one clear pixel, which would push the title aside by an
    // image's margin; an empty image takes no room.
    const auto icon = row.icon();
    // emptyImage returns the same object every time, so comparing pointers finds it.
    cell->imageView()->setImage(icon == SettingsItem::emptyImage() ? nullptr : icon);
    cell->setAccessoryType(UITableViewCell::AccessoryType::none);
    return cell;
}

std::optional<std::string> SettingsViewController::titleForHeader(UITableView&, int section)
{
    std::string title = m_settings.sections.at(section).title();
    // An empty title is no title: the section keeps the table's plain spacing above it.
    if (title.empty())
        return std::nullopt;
    return title;
}

std::shared_ptr<uikit::UIView> SettingsViewController::viewForHeader(UITableView&, int section)
{
    // Only customHeaderFooter sections have a header view; other sections return null and keep the
    // text from titleForHeader.
    if (auto both = m_settings.sections.at(section).as<SettingsSection::CustomHeaderFooter>()) {
        auto view = dequeueHeaderFooter(both->headerType);
        return both->headerConfigure ? both->headerConfigure(view) : view;
    }
    return nullptr;
}

std::shared_ptr<uikit::UIView> SettingsViewController::viewForFooter(UITableView&, int section)
{
    const auto& current = m_settings.sections.at(section);
    // A section holds one kind only, so at most one of the two branches applies.
    if (auto footer = current.as<SettingsSection::CustomFooter>()) {
        auto view = dequeueHeaderFooter(footer->type);
        return footer->configure ? footer->configure(view) : view;
    }
    if (auto both = current.as<SettingsSection::CustomHeaderFooter>()) {
        auto view = dequeueHeaderFooter(both->footerType);
        return both->footerConfigure ? both->footerConfigure(view) : view;
    }
    return nullptr;
}

void SettingsViewController::didSelectRow(UITableView& table, IndexPath indexPath)
{
    // The row is deselected first, so it does not stay highlighted while a sheet or pushed screen
    // appears.
    table.deselectRow(indexPath, uikit::Animated::yes);
    // A copy: the action or the delegate may give the screen a new description.
    const SettingsItem row = item(indexPath);
    // runAction returns false only when mail cannot be sent, and then the delegate is not told
    // either.
    if (!runAction(row))
        return;
    // The delegate hears of every other tap, including Custom, CustomCell and List rows, for which
    // the kit itself does nothing.
    if (auto listener = delegate())
        listener->settingsViewController(*this, row);
}

bool SettingsViewController::runAction(const SettingsItem& row)
{
    if (auto generated = row.as<SettingsItem::CustomGenerator>()) {
        // An empty generator makes the tap do nothing here, and push also ignores a null
        // controller.
        if (generated->generator)
            push(generated->generator());
    } else if (auto shared = row.as<SettingsItem::Share>()) {
        share(shared->appId);
    } else if (auto review = row.as<SettingsItem::Review>()) {
        AppStore::writeReview(review->appId);
    } else if (auto mail = row.as<SettingsItem::Email>()) {
        if (!messageui::MFMailComposeViewController::canSendMail())
            return false;
        writeMail(mail->address);
    } else if (auto about = row.as<SettingsItem::About>()) {
        push(AboutViewController::make(about->about, AboutViewController::CloseButton::hidden));
    } else if (auto terms = row.as<SettingsItem::TermsOfUse>()) {
        present(safariservices::SFSafariViewController::make(terms->url), uikit::Animated::yes);
    } else if (auto privacy = row.as<SettingsItem::PrivacyPolicy>()) {
        present(safariservices::SFSafariViewController::make(privacy->url), uikit::Animated::yes);
    } else if (auto banner = row.as<SettingsItem::AppBanner>()) {
        openFamilyApplication(banner->appInfo);
    } else if (row.is<SettingsItem::OurApps>()) {
        // OurApps opens the developer's store page with the settings campaign;
        // CustomPrivacyPolicy, like Custom and List, falls through to true.
        uikit::UIApplication::shared().open(AppStore::shared().developerURL(AppStore::kCampaignSettings));
    }
    return true;
}

void SettingsViewController::share(const std::string& appId)
{
    // The link goes as a URL, never as text, so the sheet offers to open it as well as copy it.
    auto sheet = uikit::UIActivityViewController::make({AppStore::shared().appURL(appId, AppStore::kCampaignShare)});
    // Printing, assigning to a contact, saving to the photo library and the reading list are
    // removed from the sheet's choices.
    sheet->setExcludedActivityTypes({uikit::UIActivityType::print(), uikit::UIActivityType::assignToContact(),
        uikit::UIActivityType::saveToCameraRoll(), uikit::UIActivityType::addToReadingList()});
    present(sheet, uikit::Animated::yes);
}

void SettingsViewController::writeMail(const std::string& address)
{
    auto main = foundation::Bundle::main();
    auto composer = messageui::MFMailComposeViewController::make();
    // Needs shared ownership of this controller; mailComposeControllerDidFinish below receives the
    // result and dismisses the composer.
    auto self = std::static_pointer_cast<SettingsViewController>(shared_from_this());
    composer->setMailComposeDelegate(std::static_pointer_cast<messageui::MFMailComposeViewControllerDelegate>(self));
    composer->setToRecipients({address});
    // Same subject form as the declarative share section: display name and version, e.g. "Notes
    // v2.1".
    composer->setSubject(foundation::format("%@ v%@", {foundation::PropertyList(displayName(*main)), foundation::PropertyList(version(*main))}));
    present(composer, uikit::Animated::yes);
}

void SettingsViewController::openFamilyApplication(const AppInfo& appInfo)
{
    // Unlike share, which passes the URL from appURL, this builds a text link and parses it, so a
    // store identifier that makes no URL is logged and nothing opens.
    const std::string link = AppStore::shared().appLink(appInfo.appStoreId, AppStore::kCampaignSettingsBanner);
    auto url = foundation::URL::parse(link);
    if (!url) {
        logError("The store identifier of " + appInfo.name + " makes no URL, nothing opened: \"" + appInfo.appStoreId + "\"",
            Logs::ui());
        return;
    }
    uikit::UIApplication::shared().open(*url);
}

void SettingsViewController::push(const std::shared_ptr<uikit::UIViewController>& controller)
{
    if (!controller)
        return;
    // Outside a navigation controller the push does nothing, so About rows and generated screens
    // need one.
    if (auto navigation = navigationController())
        navigation->pushViewController(controller, uikit::Animated::yes);
}

void SettingsViewController::mailComposeControllerDidFinish(messageui::MFMailComposeViewController& controller,
    messageui::MFMailComposeResult, const std::optional<foundation::NSError>&)
{
    // The composer is dismissed whatever the result or error; neither is looked at.
    controller.dismiss(uikit::Animated::yes);
}

} // namespace kykit
