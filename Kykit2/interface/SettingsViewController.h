#pragma once
// The kit's settings screen: a Settings description shown as a grouped table with the version
// footer under it ("version %@ build %@" of the library's table "Settings", filled with the main
// bundle's version and build, then "made-with-love"). Every built-in row kind has its action:
// the share sheet with the application's store link, the store's write-review page, a feedback
// mail, the about screen, the terms and privacy pages in the desktop's browser, the family banner's
// and the maker's store pages through the URL opener. After each selection the delegate hears of
// it, once, after the action started; a feedback row on a machine that cannot send mail does
// nothing and tells no one.
//
// The family banner's store identifier comes from the family list, which is data: one that makes
// no URL is logged and opens nothing (the delegate is still told). The application's own store
// identifiers (share, review) are the program's constants.
//
// A row's label that does not fit the window's width on one line (a window may be narrower than
// the phone the texts were written for) wraps between words, and the row grows to hold it; the
// family banner keeps its own layout.
//
// The cell and header/footer classes that the description names are registered when the table is
// made, so a description with new classes must be in place before the view loads. Writing
// `settings` changes nothing on screen until reload(), which may be called from any thread (it
// queues the reload on the main queue); everything else is main thread only. Made with
// std::make_shared (the table, the mail composer and the bar button hold it weakly); it holds its
// delegate weakly.

#include <memory>
#include <string>
#include <vector>

#include "Kykit2/interface/Identifiable+Cells.h"
#include "Kykit2/interface/Settings.h"
#include "platform/foundation/Bundle.h"
#include "platform/messageui/interface/MFMailComposeViewController.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITableView.h"
#include "platform/uikit/interface/UIViewController.h"

namespace kykit {

class SettingsViewController;

class SettingsViewControllerDelegate {
public:
    virtual ~SettingsViewControllerDelegate() = default;
    virtual void settingsViewController(SettingsViewController& controller, const SettingsItem& item) = 0;
};

class SettingsViewController : public uikit::UIViewController,
                               public uikit::UITableViewDataSource,
                               public uikit::UITableViewDelegate,
                               public messageui::MFMailComposeViewControllerDelegate {
public:
    enum class CloseButton { hidden, shown };

    SettingsViewController(Settings settings, CloseButton closeButton);

    const Settings& settings() const { return m_settings; }
    void setSettings(Settings settings) { m_settings = std::move(settings); }
    bool showCloseButton() const { return m_showCloseButton; }
    std::shared_ptr<SettingsViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SettingsViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    virtual void setupViews();
    // The classes of the description's customCell, appBanner and list rows, in order (repeats kept).
    virtual std::vector<CellClass> cellTypes() const;
    // headerType then footerType of each customHeaderFooter section, type of each customFooter one.
    virtual std::vector<HeaderFooterClass> headerFooterViewTypes() const;
    // Any thread.
    virtual void reload();
    // Made on first use.
    virtual std::shared_ptr<uikit::UITableView> tableView();
    virtual std::shared_ptr<uikit::UILabel> footerLabel();

    // The action of the Done button ("close:").
    void close();

    const SettingsItem& item(uikit::IndexPath indexPath) const;
    // A reusable cell of the class for the row; another class under its name stops the program.
    template <class Cell>
    std::shared_ptr<Cell> dequeueCell(uikit::IndexPath indexPath)
    {
        return kykit::dequeueCell<Cell>(*tableView(), indexPath);
    }
    // A reusable view of the class; none from the table stops the program.
    std::shared_ptr<uikit::UITableViewHeaderFooterView> dequeueHeaderFooter(const HeaderFooterClass& type);

    void viewDidLoad() override;

    int numberOfSections(uikit::UITableView&) override;
    int numberOfRows(uikit::UITableView& tableView, int section) override;
    std::shared_ptr<uikit::UITableViewCell> cellForRow(uikit::UITableView& tableView, uikit::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(uikit::UITableView&, int section) override;
    std::shared_ptr<uikit::UIView> viewForHeader(uikit::UITableView&, int section) override;
    std::shared_ptr<uikit::UIView> viewForFooter(uikit::UITableView&, int section) override;
    void didSelectRow(uikit::UITableView&, uikit::IndexPath indexPath) override;

    void mailComposeControllerDidFinish(messageui::MFMailComposeViewController& controller, messageui::MFMailComposeResult result,
        const std::optional<foundation::NSError>& error) override;

private:
    // The row's cell as its kind makes it.
    std::shared_ptr<uikit::UITableViewCell> makeCell(uikit::UITableView& tableView, uikit::IndexPath indexPath);
    // Starts the row's own action; false when the selection ends there (mail cannot be sent).
    bool runAction(const SettingsItem& item);
    void share(const std::string& appId);
    void writeMail(const std::string& address);
    void openFamilyApplication(const AppInfo& appInfo);
    void push(const std::shared_ptr<uikit::UIViewController>& controller);

    Settings m_settings;
    bool m_showCloseButton = false;
    std::weak_ptr<SettingsViewControllerDelegate> m_delegate;
    std::shared_ptr<uikit::UITableView> m_tableView;
    std::shared_ptr<uikit::UILabel> m_footerLabel;
};

// The footer's text: "version %@ build %@" of the table "Settings" in `strings`, filled with the
// short version and the build of `application`, a line feed, then "made-with-love". A table that
// lacks the key uses the key itself as the format.
std::string versionFooterText(const foundation::Bundle& strings, const foundation::Bundle& application);

} // namespace kykit
