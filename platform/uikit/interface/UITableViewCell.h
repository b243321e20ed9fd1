#pragma once
// A row of a table view. The four built-in styles lay out a text label, a detail label and an
// image in the content view: default (text only), value 1 (text left, grey detail right), value 2
// (small blue text in a column, detail beside it) and subtitle (detail under the text). A custom
// cell puts its own views in the content view; when they carry constraints, the cell's height is
// what they give the content view at the table's width (self-sizing). The accessory (a chevron,
// a check mark or an info button) sits at the right edge, outside the content view. Selected or
// highlighted, the cell turns grey.
//
// Made by the table for a reuse identifier; prepareForReuse runs before a cell is handed out
// again. Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UITableViewCell : public UIView {
public:
    enum class CellStyle { default_, value1, value2, subtitle };
    enum class AccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };

    static constexpr double kMinimumHeight = 44;

    static std::shared_ptr<UITableViewCell> make(CellStyle style = CellStyle::default_, std::string reuseIdentifier = {});
    UITableViewCell(Private, CellStyle style, std::string reuseIdentifier);

    CellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    std::shared_ptr<UIView> contentView() const { return m_contentView; }
    std::shared_ptr<UILabel> textLabel() const { return m_textLabel; }
    // None for the default style.
    std::shared_ptr<UILabel> detailTextLabel() const { return m_detailLabel; }
    std::shared_ptr<UIImageView> imageView() const { return m_imageView; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, Animated animated = Animated::no);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, Animated animated = Animated::no);

    virtual void prepareForReuse() {}
    // The height the cell needs at a width.
    virtual double fittingHeight(double width);

    void layoutSubviews() override;

    // The table's separators: which edges show a hairline, and the bottom one's left inset.
    struct Separators {
        bool top = false;
        bool bottom = true;
        double bottomInset = 16;
    };
    void setSeparators(Separators separators);

protected:
    void drawContents(CGContext& context) override;
    // Whether the content view's subviews place themselves with constraints.
    bool contentUsesConstraints() const;

private:
    double accessoryWidth() const;
    CGRect contentRectForWidth(double width) const;
    double builtInHeight(double width) const;
    void layOutBuiltIn(const CGRect& content);

    CellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UILabel> m_textLabel;
    std::shared_ptr<UILabel> m_detailLabel;
    std::shared_ptr<UIImageView> m_imageView;
    AccessoryType m_accessoryType = AccessoryType::none;
    std::shared_ptr<UIImageView> m_accessoryGlyph;
    bool m_selected = false;
    bool m_highlighted = false;
    Separators m_separators;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

// A section's header or footer view: a content view and a text label (footnote size, grey).
class UITableViewHeaderFooterView : public UIView {
public:
    UITableViewHeaderFooterView(Private, std::string reuseIdentifier);
    static std::shared_ptr<UITableViewHeaderFooterView> make(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    std::shared_ptr<UIView> contentView() const { return m_contentView; }
    std::shared_ptr<UILabel> textLabel() const { return m_textLabel; }

    virtual void prepareForReuse() {}
    virtual double fittingHeight(double width);
    void layoutSubviews() override;

private:
    std::string m_reuseIdentifier;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UILabel> m_textLabel;
};

} // namespace uikit
