#pragma once
// An alert: a card in the middle of the dimmed window with a title, a message and its actions as
// buttons (two side by side with the cancel action first, more in a column with the cancel
// action last). A tap on an action dismisses the alert and then calls the action's handler.
// Presented over the whole window (custom style). The action-sheet style shows the same card.
// Main thread only.
//
// The keyboard and the pointer, as a desktop's dialogs answer them: Esc and a click outside the
// card choose the cancel action; an alert without one, or whose cancel action is not chosen by
// leaving (its handler opens something a person who only wants out did not ask for), closes
// choosing nothing (a phone's alert needs none to be left, as the system may take it away; a
// desktop's window must let a person out). Return chooses the only action that is not a cancel,
// else the alert's single action; with neither it does nothing. A disabled action is never
// chosen.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class UIAlertAction : public std::enable_shared_from_this<UIAlertAction> {
public:
    enum class Style { default_, cancel, destructive };
    using Handler = std::function<void(UIAlertAction&)>;

    static std::shared_ptr<UIAlertAction> make(std::optional<std::string> title, Style style, Handler handler = {});

    const std::optional<std::string>& title() const { return m_title; }
    Style style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const Handler& handler() const { return m_handler; }
    // Whether Esc and a click outside the alert choose it, when it is the cancel action (yes by
    // default). A tap on its button always does.
    void setChosenByLeaving(bool chosen) { m_chosenByLeaving = chosen; }

private:
    friend class UIAlertController;
    struct Private {};

public:
    UIAlertAction(Private, std::optional<std::string> title, Style style, Handler handler)
        : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}

private:
    std::optional<std::string> m_title;
    Style m_style;
    bool m_enabled = true;
    bool m_chosenByLeaving = true;
    Handler m_handler;
};

using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
public:
    enum class Style { actionSheet, alert };
    static constexpr double kCardWidth = 270;

    static std::shared_ptr<UIAlertController> make(std::optional<std::string> title, std::optional<std::string> message, Style style);

    const std::optional<std::string>& alertTitle() const { return m_alertTitle; }
    const std::optional<std::string>& message() const { return m_message; }
    Style preferredStyle() const { return m_style; }
    void addAction(const UIAlertActionPtr& action);
    const std::vector<UIAlertActionPtr>& actions() const { return m_actions; }

    // The card and its buttons, in the order they show (for tests and screenshots).
    std::shared_ptr<UIView> cardView() const { return m_card; }
    const std::vector<std::shared_ptr<UIButton>>& actionButtons() const { return m_buttons; }
    // What a tap on the action's button does.
    void chooseAction(const UIAlertActionPtr& action);

    void loadView() override;

    UIAlertController(std::optional<std::string> title, std::optional<std::string> message, Style style);

protected:
    bool escapePressed() override;
    bool returnPressed() override;

private:
    void layOut(UIView& view);
    // Esc and a click outside the card: the cancel action, or away without a choice.
    void leave();

    std::optional<std::string> m_alertTitle;
    std::optional<std::string> m_message;
    Style m_style;
    std::vector<UIAlertActionPtr> m_actions;
    std::shared_ptr<UIView> m_backdrop;
    std::shared_ptr<UIView> m_card;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_messageLabel;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    std::vector<std::shared_ptr<UIView>> m_lines;
    bool m_chosen = false;
};

using UIAlertControllerPtr = std::shared_ptr<UIAlertController>;

} // namespace uikit
