/*
 * Builds the share section's rows from whichever of the three inputs are present. The constructor
 * works out the mail subject and the store link to share once. body turns them into rows, and the
 * share and mail rows each toggle their own state flag, which presents a sheet.
 */
#include "Kykit2/interface/SettingsShareSection.h"

#include "Kykit2/interface/ActivityView.h"
#include "Kykit2/interface/MailComposeView.h"
#include "Kykit2/interface/SettingsRow.h"
#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/BundleExtensions.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/TextCase.h"
#include "platform/messageui/interface/MFMailComposeViewController.h"

namespace kykit {

namespace {

std::string settingsText(const char* key)
{
    return libraryLocalizedString(key, "Settings");
}

} // namespace

SettingsShareSection::SettingsShareSection(std::optional<std::string> share, std::optional<std::string> review,
    std::optional<std::string> email)
    : shareAppId(std::move(share)), reviewAppId(std::move(review)), emailAddress(std::move(email))
{
    // The subject is built from the main bundle's display name and version, e.g. "Notes v2.1";
    // without an address it stays empty.
    if (emailAddress) {
        const auto bundle = foundation::Bundle::main();
        subject = foundation::format("%@ v%@", {displayName(*bundle), version(*bundle)});
    }
    if (shareAppId) {
        // A link that does not parse leaves shareActivityItems empty, which body takes as the sign
        // to leave the share row out.
        const std::string link = AppStore::shared().appLink(*shareAppId, "inapp-share");
        if (auto url = foundation::URL::parse(link))
            shareActivityItems.push_back(*url);
        else
            logError("The store link to share is no URL: \"" + link + "\"; the share row is left out", Logs::ui());
    }
}

swiftui::AnyView SettingsShareSection::body() const
{
    using namespace swiftui;
    std::vector<AnyView> rows;
    // Both tests are needed: an id whose link failed to parse has nothing to share.
    if (shareAppId && !shareActivityItems.empty())
        rows.push_back(SettingsRow(SettingsRow::libraryIcon("share"), settingsText("share"),
            [flag = presentActivity] { flag.set(!flag.get()); })
                .sheet(presentActivity.binding(), [items = shareActivityItems] { return ActivityView(items); }));
    if (reviewAppId)
        rows.push_back(SettingsRow(SettingsRow::libraryIcon("review"), settingsText("review-on-app-store"),
            [id = *reviewAppId] { AppStore::writeReview(id); }));
    // The sheet's closure copies the subject and recipient, so the compose view gets the values
    // made at construction.
    if (emailAddress && messageui::MFMailComposeViewController::canSendMail())
        rows.push_back(SettingsRow(SettingsRow::libraryIcon("email"), settingsText("email-feedback"),
            [flag = presentMail] { flag.set(!flag.get()); })
                .sheet(presentMail.binding(), [subject = subject, to = *emailAddress] {
                    return MailComposeView(subject, {to});
                }));
    // The header is upper-cased here; the localized string itself stays as written in the table.
    return Section(SectionOptions{.header = AnyView(Text(foundation::uppercased(settingsText("section-share"))))}, rows);
}

} // namespace kykit
