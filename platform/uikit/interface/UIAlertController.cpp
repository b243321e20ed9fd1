/*
 * Builds alerts: action objects, and a controller that draws a centred card with title, message
 * and buttons over a dimmed backdrop. An action can be chosen by a button, Return, Esc or a tap on
 * the backdrop. chooseAction sets m_chosen and dismisses, and the action's handler runs only after
 * the dismissal, so at most one handler runs per alert. The buttons reflect the actions added
 * before loadView, because it builds them once.
 */
#include "platform/uikit/interface/UIAlertController.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/detail/ClosureView.h"

namespace uikit {

namespace {

constexpr double kPadding = 16;
constexpr double kButtonHeight = 44;
constexpr UIColor kCardColor{0.97, 0.97, 0.97, 1};
constexpr UIColor kLineColor{0.8, 0.8, 0.82, 1};
constexpr UIColor kDestructiveRed{1, 0.23, 0.19, 1};

} // namespace

std::shared_ptr<UIAlertAction> UIAlertAction::make(std::optional<std::string> title, Style style, Handler handler)
{
    return std::make_shared<UIAlertAction>(Private{}, std::move(title), style, std::move(handler));
}

std::shared_ptr<UIAlertController> UIAlertController::make(std::optional<std::string> title, std::optional<std::string> message, Style style)
{
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

UIAlertController::UIAlertController(std::optional<std::string> title, std::optional<std::string> message, Style style)
    : m_alertTitle(std::move(title)), m_message(std::move(message)), m_style(style)
{
    setModalPresentationStyle(UIModalPresentationStyle::custom);
}

void UIAlertController::addAction(const UIAlertActionPtr& action)
{
    // A null action is ignored.
    if (action)
        m_actions.push_back(action);
}

void UIAlertController::loadView()
{
    auto view = detail::ClosureView::make([weak = std::weak_ptr<UIViewController>(weak_from_this())](UIView& v) {
        if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock()))
            self->layOut(v);
    });
    view->setBackgroundColor(UIColor::black().withAlphaComponent(0.4));
    // Under the card, so that a click lands on it only outside the card.
    m_backdrop = UIView::make();
    m_backdrop->addGestureRecognizer(UITapGestureRecognizer::make([weak = std::weak_ptr<UIViewController>(weak_from_this())](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<UIAlertController>(weak.lock()))
            self->leave();
    }));
    view->addSubview(m_backdrop);
    m_card = UIView::make();
    m_card->setBackgroundColor(kCardColor);
    m_card->layer().setCornerRadius(14);
    m_card->setClipsToBounds(true);
    view->addSubview(m_card);
    m_titleLabel = UILabel::make();
    m_titleLabel->setFont(UIFont::systemFont(17, UIFont::Weight::semibold));
    m_titleLabel->setTextAlignment(NSTextAlignment::center);
    m_titleLabel->setNumberOfLines(0);
    // A missing title or message becomes empty text, which layOut treats as absent.
    m_titleLabel->setText(m_alertTitle.value_or(""));
    m_messageLabel = UILabel::make();
    m_messageLabel->setFont(UIFont::systemFont(13));
    m_messageLabel->setTextAlignment(NSTextAlignment::center);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setText(m_message.value_or(""));
    m_card->addSubview(m_titleLabel);
    m_card->addSubview(m_messageLabel);

    // Two actions sit side by side with the cancel action first; more stand in a column, the
    // cancel action last.
    std::vector<UIAlertActionPtr> order;
    UIAlertActionPtr cancel;
    // Only the first cancel-style action is pulled out; any others keep their place. Example: [OK,
    // Cancel] becomes [Cancel, OK], and [A, Cancel, B] becomes [A, B, Cancel]. The test is on the
    // action count, not the button count.
    for (const auto& action : m_actions) {
        if (action->style() == UIAlertAction::Style::cancel && !cancel)
            cancel = action;
        else
            order.push_back(action);
    }
    if (cancel) {
        if (m_actions.size() == 2)
            order.insert(order.begin(), cancel);
        else
            order.push_back(cancel);
    }
    for (const auto& action : order) {
        auto button = UIButton::make(UIButtonType::system);
        button->setTitle(action->title().value_or(""), UIControlState::normal);
        const bool isCancel = action->style() == UIAlertAction::Style::cancel;
        // Every cancel-style action gets the semibold font, including any that keep their place in
        // the order.
        button->titleLabel()->setFont(UIFont::systemFont(17, isCancel ? UIFont::Weight::semibold : UIFont::Weight::regular));
        if (action->style() == UIAlertAction::Style::destructive)
            button->setTitleColor(kDestructiveRed, UIControlState::normal);
        button->setEnabled(action->isEnabled());
        std::weak_ptr<UIAlertAction> weakAction = action;
        // The button holds the controller and the action only weakly. A tap after either is gone
        // does nothing.
        button->addAction([weak = std::weak_ptr<UIViewController>(weak_from_this()), weakAction](UIControl&) {
            auto self = std::static_pointer_cast<UIAlertController>(weak.lock());
            if (auto chosen = weakAction.lock(); self && chosen)
                self->chooseAction(chosen);
        }, UIControlEvents::touchUpInside);
        m_card->addSubview(button);
        m_buttons.push_back(button);
        // Each button gets a line at its top edge. m_lines[i] therefore belongs to m_buttons[i].
        auto line = UIView::make();
        line->setBackgroundColor(kLineColor);
        m_card->addSubview(line);
        m_lines.push_back(line);
    }
    // The vertical divider is added last, so layOut finds it as m_lines.back().
    if (m_buttons.size() == 2) {
        auto divider = UIView::make();
        divider->setBackgroundColor(kLineColor);
        m_card->addSubview(divider);
        m_lines.push_back(divider);
    }
    setView(view);
}

void UIAlertController::layOut(UIView& view)
{
    const CGRect b = view.bounds();
    m_backdrop->setFrame(b);
    // The card is kCardWidth wide, narrowed to keep 16 on each side; it is never below zero.
    const double width = std::min(kCardWidth, std::max(0.0, b.width - 2 * kPadding));
    const double textWidth = width - 2 * kPadding;
    const bool hasTitle = !m_titleLabel->text().empty();
    const bool hasMessage = !m_messageLabel->text().empty();
    // Without either, the buttons begin at the card's top: no empty band above them.
    const double textMargin = hasTitle || hasMessage ? 20 : 0;
    double y = textMargin;
    if (hasTitle) {
        const double h = m_titleLabel->sizeThatFits({textWidth, 0}).height;
        m_titleLabel->setFrame({kPadding, y, textWidth, h});
        y += h + (hasMessage ? 4 : 0);
    }
    if (hasMessage) {
        const double h = m_messageLabel->sizeThatFits({textWidth, 0}).height;
        m_messageLabel->setFrame({kPadding, y, textWidth, h});
        y += h;
    }
    y += textMargin;
    const bool sideBySide = m_buttons.size() == 2;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        // A line at the card's top edge would draw a band of its own.
        m_lines[i]->setHidden(y == 0);
        // Side by side, both buttons share the same y and take half the width each. Both of their
        // lines lie at that y, across the whole width.
        if (sideBySide) {
            m_buttons[i]->setFrame({width / 2 * double(i), y, width / 2, kButtonHeight});
            m_lines[i]->setFrame({0, y, width, 0.5});
        } else {
            m_buttons[i]->setFrame({0, y, width, kButtonHeight});
            m_lines[i]->setFrame({0, y, width, 0.5});
            y += kButtonHeight;
        }
    }
    if (sideBySide) {
        // The divider stands between the two halves, one button high, and is followed by the
        // single added row height.
        m_lines.back()->setFrame({width / 2, y, 0.5, kButtonHeight});
        y += kButtonHeight;
    }
    // The card's height is y, and it is centred both ways, rounded to whole points.
    m_card->setFrame({std::round((b.width - width) / 2), std::round((b.height - y) / 2), width, y});
}

void UIAlertController::chooseAction(const UIAlertActionPtr& action)
{
    // A disabled action is ignored. Neither it nor anything later runs once one action has been
    // chosen.
    if (m_chosen || !action->isEnabled())
        return;
    m_chosen = true;
    // The closure holds the action strongly, so its handler can still run after the controller
    // lets go of it.
    dismiss(Animated::yes, [action] {
        if (action->handler())
            action->handler()(*action);
    });
}

void UIAlertController::leave()
{
    if (m_chosen)
        return;
    // Leaving runs the first cancel-style action whose m_chosenByLeaving is set. Otherwise the
    // alert dismisses and no handler runs.
    for (const auto& action : m_actions)
        if (action->style() == UIAlertAction::Style::cancel && action->m_chosenByLeaving) {
            chooseAction(action);
            return;
        }
    m_chosen = true;
    dismiss(Animated::yes);
}

bool UIAlertController::escapePressed()
{
    leave();
    return true;
}

bool UIAlertController::returnPressed()
{
    UIAlertActionPtr chosen;
    auto isCancel = [](const UIAlertActionPtr& action) { return action->style() == UIAlertAction::Style::cancel; };
    // Example: [Cancel, OK] picks OK, and [Cancel] alone picks Cancel. [A, B, Cancel] picks
    // nothing, because two actions are not cancel-style. A disabled pick is refused in
    // chooseAction.
    if (std::ranges::count_if(m_actions, std::not_fn(isCancel)) == 1)
        chosen = *std::ranges::find_if_not(m_actions, isCancel);
    else if (m_actions.size() == 1)
        chosen = m_actions.front();
    if (chosen)
        chooseAction(chosen);
    return true;
}

} // namespace uikit
