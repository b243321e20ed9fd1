#pragma once
// The share sheet: a panel of activities for what is shared (links and texts) that rises from the
// bottom of the dimmed screen, presented by the usual presentation (custom style). The desktop's activities:
//   - copyToPasteboard: the items' text on the clipboard (a link as its address; several items
//     one per line);
//   - openInBrowser: the first web link (http or https) handed to the URL opener;
//   - mail: a new mail to the user's mail program (a mailto: URL through the URL opener) whose
//     body is the items' text; offered only when mail can be sent (MailAvailability.h).
// An activity is offered when the items give it something to work on and its type is not in
// excludedActivityTypes. A tap performs it, dismisses the sheet and then calls
// completionWithItemsHandler with the activity's type and whether it completed (an opener that
// could not start the program gives false and an error); Cancel, Esc or a tap on the dimmed screen
// dismisses and calls it with no type and false. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

struct UIActivityType {
    std::string rawValue;
    bool operator==(const UIActivityType&) const = default;

    static UIActivityType copyToPasteboard() { return {"copyToPasteboard"}; }
    static UIActivityType openInBrowser() { return {"openInBrowser"}; }
    static UIActivityType mail() { return {"mail"}; }
    // Activities the phone offers and the desktop has none of; excluding them is harmless.
    static UIActivityType print() { return {"print"}; }
    static UIActivityType assignToContact() { return {"assignToContact"}; }
    static UIActivityType saveToCameraRoll() { return {"saveToCameraRoll"}; }
    static UIActivityType addToReadingList() { return {"addToReadingList"}; }
};

using UIActivityItem = std::variant<foundation::URL, std::string>;

class UIActivityViewController : public UIViewController {
public:
    using CompletionWithItemsHandler = std::function<void(std::optional<UIActivityType> activityType, bool completed,
        const std::optional<foundation::NSError>& error)>;

    static std::shared_ptr<UIActivityViewController> make(std::vector<UIActivityItem> activityItems);

    const std::vector<UIActivityItem>& activityItems() const { return m_items; }
    const std::vector<UIActivityType>& excludedActivityTypes() const { return m_excluded; }
    void setExcludedActivityTypes(std::vector<UIActivityType> types) { m_excluded = std::move(types); }
    void setCompletionWithItemsHandler(CompletionWithItemsHandler handler) { m_completion = std::move(handler); }

    // The activities offered now, in the order the sheet shows them.
    std::vector<UIActivityType> availableActivityTypes() const;
    // The panel, the card of activities on it, the activities' buttons and Cancel (for tests and
    // screenshots).
    std::shared_ptr<UIView> panelView() const { return m_panel; }
    std::shared_ptr<UIView> cardView() const { return m_card; }
    const std::vector<std::shared_ptr<UIButton>>& activityButtons() const { return m_buttons; }
    std::shared_ptr<UIButton> cancelButton() const { return m_cancel; }

    // What a tap on the activity's button does.
    void perform(const UIActivityType& type);

    void loadView() override;

    explicit UIActivityViewController(std::vector<UIActivityItem> items);

protected:
    bool escapePressed() override;

private:
    void layOut(UIView& view);
    std::string sharedText() const;
    std::optional<foundation::URL> firstWebLink() const;
    std::expected<void, foundation::NSError> run(const UIActivityType& type) const;
    void finish(std::optional<UIActivityType> type, bool completed, std::optional<foundation::NSError> error);

    std::vector<UIActivityItem> m_items;
    std::vector<UIActivityType> m_excluded;
    CompletionWithItemsHandler m_completion;
    std::shared_ptr<UIView> m_backdrop;
    std::shared_ptr<UIView> m_panel;
    std::shared_ptr<UIView> m_card;
    std::shared_ptr<UILabel> m_subject;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    std::shared_ptr<UIButton> m_cancel;
    bool m_finished = false;
};

using UIActivityViewControllerPtr = std::shared_ptr<UIActivityViewController>;

} // namespace uikit
