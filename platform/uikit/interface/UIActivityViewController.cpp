/*
 * Runs the share sheet. The offered activities come from the items and the exclusions. loadView
 * builds one card row per activity plus a Cancel row, and the closure view calls layOut to place
 * them. perform checks and runs an activity, and finish dismisses the sheet and calls the
 * completion handler. m_finished is shared by every way out (activity taps, Cancel, Esc, backdrop
 * taps), so the handler runs at most once.
 */
#include "platform/uikit/interface/UIActivityViewController.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "platform/foundation/OSLog.h"
#include "platform/messageui/MailAvailability.h"
#include "platform/messageui/MailtoURL.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/detail/ClosureView.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/TextCase.h"

namespace uikit {

namespace {

constexpr double kPadding = 16;
constexpr double kRowHeight = 52;
constexpr double kMaximumWidth = 500;
constexpr UIColor kGroupColor{0.95, 0.95, 0.97, 1};
constexpr UIColor kLineColor{0.8, 0.8, 0.82, 1};

// Created on first call; every later log write shares it.
const foundation::OSLog& shareLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "Share");
    return *log;
}

// Types without a title of their own show their raw value; "print", for example, shows as "print".
std::string titleOf(const UIActivityType& type)
{
    if (type == UIActivityType::copyToPasteboard())
        return "Copy";
    if (type == UIActivityType::openInBrowser())
        return "Open in Browser";
    if (type == UIActivityType::mail())
        return "Mail";
    return type.rawValue;
}

// Every opener failure has the same domain and code, so only the description tells the failures
// apart.
foundation::NSError openerError(const std::string& what)
{
    return foundation::NSError("UIActivityErrorDomain", 1,
        foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList(what)}});
}

} // namespace

std::shared_ptr<UIActivityViewController> UIActivityViewController::make(std::vector<UIActivityItem> activityItems)
{
    return std::make_shared<UIActivityViewController>(std::move(activityItems));
}

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItem> items) : m_items(std::move(items))
{
    // A panel at the bottom over the dimmed screen, as the phone shows its share sheet.
    setModalPresentationStyle(UIModalPresentationStyle::custom);
}

// Example: a URL item followed by "Hello" gives the URL's absoluteString, a newline, then "Hello".
// No items give an empty string, which drops both Copy and Mail. A leading empty-string item adds
// no blank line, because the separator is added only after text exists.
std::string UIActivityViewController::sharedText() const
{
    std::string text;
    for (const auto& item : m_items) {
        if (!text.empty())
            text += '\n';
        if (const auto* url = std::get_if<foundation::URL>(&item))
            text += url->absoluteString();
        else
            text += std::get<std::string>(item);
    }
    return text;
}

// The scheme is lowercased before the test, so "HTTPS" counts too. Only the first http or https
// URL is returned; any other URL is skipped.
std::optional<foundation::URL> UIActivityViewController::firstWebLink() const
{
    for (const auto& item : m_items)
        if (const auto* url = std::get_if<foundation::URL>(&item)) {
            const std::string scheme = foundation::asciiLowercased(url->scheme());
            if (scheme == "https" || scheme == "http")
                return *url;
        }
    return std::nullopt;
}

// Items are checked in a fixed order: Copy, Open in Browser, Mail. Exclusions are removed
// afterwards, so the order holds. A single http URL item yields all three when mail can be sent,
// because its address counts as text.
std::vector<UIActivityType> UIActivityViewController::availableActivityTypes() const
{
    std::vector<UIActivityType> offered;
    const bool hasText = !sharedText().empty();
    if (hasText)
        offered.push_back(UIActivityType::copyToPasteboard());
    if (firstWebLink())
        offered.push_back(UIActivityType::openInBrowser());
    if (hasText && messageui::canSendMail())
        offered.push_back(UIActivityType::mail());
    std::erase_if(offered, [&](const UIActivityType& type) { return std::ranges::find(m_excluded, type) != m_excluded.end(); });
    return offered;
}

void UIActivityViewController::loadView()
{
    // The closure view holds the controller only weakly, so the view never keeps it alive. Layout
    // is skipped once the controller is gone.
    auto view = detail::ClosureView::make([weak = weak_from_this()](UIView& v) {
        if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
            self->layOut(v);
    });
    view->setBackgroundColor(UIColor::black().withAlphaComponent(0.4));
    // A tap on the dimmed screen above the panel cancels, as on the phone; the panel lies over this
    // backdrop, so its own taps never reach the recogniser.
    m_backdrop = UIView::make();
    m_backdrop->setUserInteractionEnabled(true);
    m_backdrop->addGestureRecognizer(UITapGestureRecognizer::make([weak = weak_from_this()](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
            self->finish(std::nullopt, false, std::nullopt);
    }));
    view->addSubview(m_backdrop);
    m_panel = UIView::make();
    m_panel->setBackgroundColor(UIColor::white());
    m_panel->layer().setCornerRadius(14);
    view->addSubview(m_panel);
    m_subject = UILabel::make();
    m_subject->setFont(UIFont::systemFont(15));
    m_subject->setTextColor(UIColor::darkGray());
    m_subject->setNumberOfLines(2);
    m_subject->setText(sharedText());
    m_panel->addSubview(m_subject);
    m_card = UIView::make();
    m_card->setBackgroundColor(kGroupColor);
    m_card->layer().setCornerRadius(12);
    m_card->setClipsToBounds(true);
    m_panel->addSubview(m_card);

    auto addRow = [&](const std::string& title, std::function<void()> action, UIView& parent) {
        auto button = UIButton::make(UIButtonType::system);
        button->setTitle(title, UIControlState::normal);
        button->titleLabel()->setFont(UIFont::systemFont(17));
        button->addAction([action = std::move(action)](UIControl&) { action(); }, UIControlEvents::touchUpInside);
        parent.addSubview(button);
        return button;
    };
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (const auto& type : availableActivityTypes()) {
        m_buttons.push_back(addRow(titleOf(type), [weak, type] {
            if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
                self->perform(type);
        }, *m_card));
        // A separator goes above each button after the first. Its tag is the button count at that
        // moment, so the line above the second button has tag 2. layOut takes card subviews with a
        // tag above 1 as these lines and places each at row tag-1.
        if (m_buttons.size() > 1) {
            auto line = UIView::make();
            line->setBackgroundColor(kLineColor);
            line->setTag(static_cast<int>(m_buttons.size()));
            m_card->addSubview(line);
        }
    }
    // Cancel sits on the panel, below the card, as a separate rounded row.
    m_cancel = addRow("Cancel", [weak] {
        if (auto self = std::static_pointer_cast<UIActivityViewController>(weak.lock()))
            self->finish(std::nullopt, false, std::nullopt);
    }, *m_panel);
    m_cancel->titleLabel()->setFont(UIFont::systemFont(17, UIFont::Weight::semibold));
    m_cancel->setBackgroundColor(kGroupColor);
    m_cancel->layer().setCornerRadius(12);
    setView(view);
}

void UIActivityViewController::layOut(UIView& view)
{
    const CGRect b = view.bounds();
    m_backdrop->setFrame(b);
    // Example: bounds 390 wide give width min(390,500)-32 = 358 and a panel of 390 at x 0. Bounds
    // 1000 wide give width 468 and a panel of 500 at x round(250) = 250.
    const double width = std::max(0.0, std::min(b.width, kMaximumWidth) - 2 * kPadding);
    double y = 20;
    const double subjectHeight = m_subject->sizeThatFits({width, 0}).height;
    m_subject->setFrame({kPadding, y, width, subjectHeight});
    y += subjectHeight + 16;
    // Rows are 52 high, so the line tagged 2 is placed at y 52, indented by the padding.
    const double cardHeight = kRowHeight * double(m_buttons.size());
    m_card->setFrame({kPadding, y, width, cardHeight});
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFrame({0, kRowHeight * double(i), width, kRowHeight});
    for (const auto& subview : m_card->subviews())
        if (subview->tag() > 1)
            subview->setFrame({kPadding, kRowHeight * double(subview->tag() - 1), width - kPadding, 0.5});
    y += cardHeight + (m_buttons.empty() ? 0 : 12);
    m_cancel->setFrame({kPadding, y, width, kRowHeight});
    // The total is: 20 at the top, the subject, 16, the card, 12 (only if there are activities),
    // Cancel, then 20 plus the bottom safe-area inset.
    y += kRowHeight + 20 + view.safeAreaInsets().bottom;
    // The panel rises from the bottom edge; its lower rounded corners lie below the window.
    const double panelWidth = width + 2 * kPadding;
    // The panel's top is at b.height - y, and it is 14 taller than y. That matches the corner
    // radius of 14, so the lower corners fall below the edge.
    m_panel->setFrame({std::round((b.width - panelWidth) / 2), b.height - y, panelWidth, y + 14});
}

// Copy always succeeds. Open in Browser fails when there is no web link or the opener cannot start
// one. Mail sends only a body. Any other type returns an error.
std::expected<void, foundation::NSError> UIActivityViewController::run(const UIActivityType& type) const
{
    if (type == UIActivityType::copyToPasteboard()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(sharedText()));
        return {};
    }
    if (type == UIActivityType::openInBrowser()) {
        const auto link = firstWebLink();
        if (link && services::URLOpener::shared().open(*link))
            return {};
        return std::unexpected(openerError("No browser could be started."));
    }
    if (type == UIActivityType::mail()) {
        messageui::MailDraft draft;
        draft.body = sharedText();
        if (services::URLOpener::shared().open(messageui::mailtoURL(draft)))
            return {};
        return std::unexpected(openerError("No mail program could be started."));
    }
    return std::unexpected(openerError("The activity " + type.rawValue + " is not offered here."));
}

void UIActivityViewController::perform(const UIActivityType& type)
{
    // Ignores taps that arrive after the sheet has begun to finish.
    if (m_finished)
        return;
    // Availability is checked again because perform is public and exclusions or mail availability
    // may have changed since the buttons were built. A type that is not offered is only logged:
    // the sheet stays up and the completion handler is not called.
    const auto offered = availableActivityTypes();
    if (std::ranges::find(offered, type) == offered.end()) {
        foundation::writeLog(shareLog(), foundation::OSLogType::error, "The activity " + type.rawValue + " is not offered");
        return;
    }
    auto result = run(type);
    if (!result)
        foundation::writeLog(shareLog(), foundation::OSLogType::error, result.error().localizedDescription());
    finish(type, result.has_value(), result ? std::nullopt : std::optional(result.error()));
}

void UIActivityViewController::finish(std::optional<UIActivityType> type, bool completed, std::optional<foundation::NSError> error)
{
    if (m_finished)
        return;
    // The flag is set before dismiss, so any call that re-enters finish returns at once.
    m_finished = true;
    // The closure holds the controller strongly, keeping it alive until the dismissal completes.
    // When nothing presents the sheet, the handler runs at once.
    auto done = [self = std::static_pointer_cast<UIActivityViewController>(shared_from_this()), type = std::move(type), completed,
                    error = std::move(error)] {
        if (self->m_completion)
            self->m_completion(type, completed, error);
    };
    if (presentingViewController())
        dismiss(Animated::yes, std::move(done));
    else
        done();
}

bool UIActivityViewController::escapePressed()
{
    // Esc ends the sheet as Cancel does: no type, not completed, no error.
    finish(std::nullopt, false, std::nullopt);
    return true;
}

} // namespace uikit
