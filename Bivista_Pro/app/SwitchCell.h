#pragma once
// The settings screen's row for one on/off preference: the setting's name and a switch side by
// side in a horizontal stack (centred, spacing 8) inset 8 points from the content view's top,
// bottom and trailing margin; the leading margin lines the label up with the text of the table's
// other rows, 16 points in. The cell shows what it is given and stores nothing: turning the
// switch only tells the delegate (held weakly, optional) which setting changed and to what, through
// the action "switchDidChange:"; without a delegate a turn changes nothing but the switch.
//
// Whatever identifier it is made with, its reuse identifier is "SwitchCell". It is made only
// through make(), which wires the switch to the cell once the cell is shared; a table gets it
// through cellClass(), which registers that factory. Main thread only.

#include <memory>
#include <string>

#include "Kykit2/interface/TableViewClass.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UITableViewCell.h"

namespace bivista {

class SwitchCellDelegate {
public:
    virtual ~SwitchCellDelegate() = default;
    virtual void switchValueDidChange(const std::string& identifier, bool isOn) = 0;
};

class SwitchCell : public uikit::UITableViewCell {
    struct Key {};

public:
    static constexpr double kInset = 8;
    static constexpr double kSpacing = 8;
    // The content view's leading and trailing layout margins: where the table's rows start their
    // text.
    static constexpr double kTextInset = 16;

    static std::string reuseIdentifier() { return "SwitchCell"; }
    // The reuse identifier given is not used (see above).
    static std::shared_ptr<SwitchCell> make(CellStyle style = CellStyle::default_, std::string reuseIdentifier = {});
    // The class as a settings description names it, registered with make().
    static kykit::CellClass cellClass();

    std::shared_ptr<SwitchCellDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SwitchCellDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::string& switchIdentifier() const { return m_switchIdentifier; }
    void setSwitchIdentifier(std::string identifier) { m_switchIdentifier = std::move(identifier); }

    // Made on first use and kept for the life of the cell.
    std::shared_ptr<uikit::UILabel> label();
    std::shared_ptr<uikit::UISwitch> uiSwitch();
    std::shared_ptr<uikit::UIStackView> stack();

    // The switch's value-changed action.
    void switchDidChange(uikit::UISwitch& sender);

    SwitchCell(Private, CellStyle style, Key);

private:
    std::weak_ptr<SwitchCellDelegate> m_delegate;
    std::string m_switchIdentifier;
    std::shared_ptr<uikit::UILabel> m_label;
    std::shared_ptr<uikit::UISwitch> m_switch;
    std::shared_ptr<uikit::UIStackView> m_stack;
};

} // namespace bivista
