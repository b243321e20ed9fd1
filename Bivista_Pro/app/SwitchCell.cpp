/*
 * Builds the settings row that pairs a label with a switch. make() constructs the cell, whose
 * constructor lays out the stack inside the content view's margins. make() then connects the
 * switch's value-changed action to the cell. The label, switch and stack are each created on first
 * request and cached, so the constructor's call to stack() also creates the label and the switch.
 */
#include "Bivista_Pro/app/SwitchCell.h"

#include "Kykit2/interface/ViewExtensions.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UILayoutGuide.h"

namespace bivista {

SwitchCell::SwitchCell(Private, CellStyle style, Key) : UITableViewCell(Private{}, style, reuseIdentifier())
{
    auto content = contentView();
    // The table's own rows start their text 16 points in; the switch rows line up with them.
    content->setLayoutMargins({8, kTextInset, 8, kTextInset});
    auto row = stack();
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(row);
    auto margins = content->layoutMarginsGuide();
    // The leading edge sits on the margin, 16 points in, and the trailing edge 8 points inside it.
    // Top and bottom are 8 points from the content view's own edges rather than its margins.
    uikit::NSLayoutConstraint::activate({
        row->leadingAnchor().constraintEqualTo(margins->leadingAnchor()),
        row->trailingAnchor().constraintEqualTo(margins->trailingAnchor(), -kInset),
        row->topAnchor().constraintEqualTo(content->topAnchor(), kInset),
        row->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -kInset),
    });
}

std::shared_ptr<SwitchCell> SwitchCell::make(CellStyle style, std::string)
{
    auto cell = std::make_shared<SwitchCell>(Private{}, style, Key{});
    // The switch holds its target weakly, and a cell is shared only once it is made.
    cell->uiSwitch()->addTarget(cell, uikit::Selector::make<&SwitchCell::switchDidChange>("switchDidChange:"),
        uikit::UIControlEvents::valueChanged);
    return cell;
}

kykit::CellClass SwitchCell::cellClass()
{
    return {reuseIdentifier(), [](uikit::UITableView& table) {
                // The registered factory ignores the identifier the table passes and always builds
                // a default-style cell.
                table.registerCell(reuseIdentifier(), [](const std::string& identifier) { return make(CellStyle::default_, identifier); });
            }};
}

std::shared_ptr<uikit::UILabel> SwitchCell::label()
{
    if (!m_label)
        m_label = uikit::UILabel::make();
    return m_label;
}

std::shared_ptr<uikit::UISwitch> SwitchCell::uiSwitch()
{
    if (!m_switch)
        m_switch = uikit::UISwitch::make();
    return m_switch;
}

std::shared_ptr<uikit::UIStackView> SwitchCell::stack()
{
    if (!m_stack)
        m_stack = kykit::makeStackView({label(), uiSwitch()}, uikit::NSLayoutConstraintAxis::horizontal,
            uikit::UIStackView::Alignment::center, uikit::UIStackView::Distribution::fill, kSpacing);
    return m_stack;
}

void SwitchCell::switchDidChange(uikit::UISwitch& sender)
{
    // Nothing is sent when the delegate has gone or was never set. The identifier is empty if
    // setSwitchIdentifier was never called.
    if (auto listener = delegate())
        listener->switchValueDidChange(m_switchIdentifier, sender.isOn());
}

} // namespace bivista
