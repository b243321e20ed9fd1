#pragma once
// The separator lines of a row in a grouped list, by the row's position in its group:
//   "none": no line; "middle": a top line inset by linePadding at both ends; "bottom": that inset
//   top line and a full-width bottom line; "only": full-width top and bottom lines; any other text
//   ("top", a wrong case, empty): a full-width top line.
// Lines are lineWidth device pixels thick and lie wholly inside the bounds, which are painted
// whole whatever part a repaint covers. Changing a setting redraws.
//
// Hidden, the row collapses its own height constraint (one it holds, on its height alone) to 0
// and restores it when shown. The constant is remembered at each hide of a shown row, so a height
// changed while shown is the one restored, and never as 0. A row without such a constraint only
// hides. Settings can be set by name from an interface file ("position", "lineColor",
// "linePadding", "lineWidth", and "hidden" through the row's own hiding). Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {

class RowView : public uikit::UIView, public uikit::NSKeyValueCoding {
public:
    static std::shared_ptr<RowView> make(uikit::CGRect frame = {});
    RowView(Private, uikit::CGRect frame);

    const std::string& position() const { return m_position; }
    void setPosition(std::string position);
    uikit::UIColor lineColor() const { return m_lineColor; }
    void setLineColor(uikit::UIColor color);
    double linePadding() const { return m_linePadding; }
    void setLinePadding(double padding);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    std::optional<double> originalHeight() const { return m_originalHeight; }

    void setHidden(bool hidden) override;
    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

private:
    uikit::NSLayoutConstraintPtr heightConstraint() const;

    std::string m_position = "none";
    uikit::UIColor m_lineColor = uikit::UIColor::lightGray();
    double m_linePadding = 10;
    double m_lineWidth = 1;
    std::optional<double> m_originalHeight;
};

} // namespace kykit
