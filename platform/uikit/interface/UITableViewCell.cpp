/*
 * Lays out, measures and draws table rows and section header and footer views. A cell's height
 * comes from fittingHeight: if any content subview uses constraints, auto layout sizes the content
 * view; otherwise builtInHeight works it out from the labels and image of the cell's style.
 * layoutSubviews then gives the content view the cell's width minus the accessory, places the
 * accessory glyph at the right edge and, without constraints, positions the labels using the same
 * widths builtInHeight measured with, so measured and laid-out heights agree. drawContents adds
 * the selection grey and the separator hairlines chosen by setSeparators.
 */
#include "platform/uikit/interface/UITableViewCell.h"

#include <cmath>

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace uikit {

namespace {

// Inset at both sides of the content, gap after the image, the accessory's right margin and the
// header or footer label's side inset.
constexpr double kMargin = 16;
// Added above and below built-in content in builtInHeight only; layout centres content vertically
// instead.
constexpr double kVerticalPadding = 11;
// Gap between the content view's right edge and the accessory glyph.
constexpr double kAccessoryGap = 10;
// Width of the value2 title column; the detail starts 6 points after it.
constexpr double kValue2Column = 67;
constexpr UIColor kDetailGrey{0.56, 0.56, 0.58, 1};
constexpr UIColor kSelectionGrey{0.82, 0.82, 0.84, 1};
constexpr UIColor kSeparatorGrey{0.78, 0.78, 0.8, 1};

// The glyph size sets both accessoryWidth and the glyph's frame. For detailDisclosureButton, 22
// (the info circle) + 12 + 8 (the chevron) gives 42.
CGSize glyphSize(UITableViewCell::AccessoryType type)
{
    using A = UITableViewCell::AccessoryType;
    switch (type) {
    case A::none: return {0, 0};
    case A::disclosureIndicator: return {8, 13};
    case A::checkmark: return {14, 11};
    case A::detailButton: return {22, 22};
    case A::detailDisclosureButton: return {22 + 12 + 8, 22};
    }
    // Reached only for a value outside the enumerators.
    return {0, 0};
}

// The built-in accessories, drawn once per cell and kind.
UIImagePtr glyphImage(UITableViewCell::AccessoryType type, const UIColor& tint)
{
    using A = UITableViewCell::AccessoryType;
    const CGSize size = glyphSize(type);
    UIGraphicsImageRenderer renderer(size, {UIScreen::main().scale(), false});
    return renderer.image([&](CGContext& context) {
        // The chevron runs from x+1 to x+7 with a 1-point inset top and bottom, and is always
        // light grey whatever the tint.
        auto chevron = [&](double x, double height) {
            UIBezierPath path;
            path.move({x + 1, 1});
            path.addLine({x + 7, height / 2});
            path.addLine({x + 1, height - 1});
            path.setLineWidth(2);
            path.setLineCapStyle(CGLineCap::round);
            path.setLineJoinStyle(CGLineJoin::round);
            context.setStrokeColor(UIColor::withWhite(0.72, 1));
            path.stroke();
        };
        auto info = [&] {
            context.setStrokeColor(tint);
            context.setLineWidth(1.5);
            context.strokeEllipse({1, 1, 20, 20});
            context.setFillColor(tint);
            context.fill({10.2, 9, 1.6, 7});
            context.fillEllipse({10, 5.5, 2, 2});
        };
        switch (type) {
        case A::none: break;
        case A::disclosureIndicator: chevron(0, size.height); break;
        case A::checkmark: {
            UIBezierPath path;
            path.move({1.5, 6});
            path.addLine({5.5, 9.5});
            path.addLine({12.5, 1.5});
            path.setLineWidth(2);
            path.setLineCapStyle(CGLineCap::round);
            path.setLineJoinStyle(CGLineJoin::round);
            context.setStrokeColor(tint);
            path.stroke();
            break;
        }
        case A::detailButton: info(); break;
        case A::detailDisclosureButton:
            info();
            // The chevron then spans 35 to 41 of the 42-point width, and 4.5 = (22 - 13) / 2
            // centres the 13-point chevron on the 22-point circle.
            context.translateBy(34, 4.5);
            chevron(0, 13);
            break;
        }
    });
}

std::shared_ptr<UILabel> makeLabel(double size, UIColor color)
{
    auto label = UILabel::make();
    label->setFont(UIFont::systemFont(size));
    label->setTextColor(color);
    return label;
}

} // namespace

std::shared_ptr<UITableViewCell> UITableViewCell::make(CellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<UITableViewCell>(Private{}, style, std::move(reuseIdentifier));
}

// The 320 by kMinimumHeight frame lasts only until the table sizes the cell. Only non-default
// styles get a detail label, so detailTextLabel is null for the default style.
UITableViewCell::UITableViewCell(Private, CellStyle style, std::string reuseIdentifier)
    : UIView(Private{}, CGRect{0, 0, 320, kMinimumHeight}), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier))
{
    setBackgroundColor(UIColor::white());
    m_contentView = UIView::make({0, 0, 320, kMinimumHeight});
    m_imageView = UIImageView::make();
    m_textLabel = makeLabel(17, UIColor::black());
    switch (style) {
    case CellStyle::default_: break;
    case CellStyle::value1: m_detailLabel = makeLabel(17, kDetailGrey); break;
    case CellStyle::value2:
        m_textLabel->setFont(UIFont::systemFont(12, UIFont::Weight::semibold));
        m_textLabel->setTextColor(kSystemBlue);
        m_textLabel->setTextAlignment(NSTextAlignment::right);
        m_detailLabel = makeLabel(15, UIColor::black());
        break;
    case CellStyle::subtitle: m_detailLabel = makeLabel(12, UIColor::black()); break;
    }
    // The glyph view is added to the cell only by layoutSubviews, and only while an accessory is
    // set.
    m_accessoryGlyph = UIImageView::make();
    addSubview(m_contentView);
    m_contentView->addSubview(m_imageView);
    m_contentView->addSubview(m_textLabel);
    if (m_detailLabel)
        m_contentView->addSubview(m_detailLabel);
}

void UITableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    // Layout, not display, because the accessory changes the content view's width and the glyph's
    // frame.
    setNeedsLayout();
}

void UITableViewCell::setSelected(bool selected, Animated)
{
    // The animation flag is ignored; the state change only repaints.
    m_selected = selected;
    setNeedsDisplay();
}

void UITableViewCell::setHighlighted(bool highlighted, Animated)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void UITableViewCell::setSeparators(Separators separators)
{
    m_separators = separators;
    setNeedsDisplay();
}

// Example: disclosureIndicator gives 8 + 16 + 10 = 34, so a 320-wide cell gets a 286-wide content
// view.
double UITableViewCell::accessoryWidth() const
{
    if (m_accessoryType != AccessoryType::none)
        return glyphSize(m_accessoryType).width + kMargin + kAccessoryGap;
    return 0;
}

// A single subview that opts out of autoresizing switches the whole cell to constraint sizing, and
// layoutSubviews then skips the built-in layout.
bool UITableViewCell::contentUsesConstraints() const
{
    for (const auto& view : m_contentView->subviews())
        if (!view->translatesAutoresizingMaskIntoConstraints())
            return true;
    return false;
}

double UITableViewCell::builtInHeight(double width) const
{
    // Room for labels after both margins and, with an image, the image's width plus one more
    // margin.
    const double room = std::max(0.0, width - 2 * kMargin - (m_imageView->image() ? m_imageView->image()->width() + kMargin : 0));
    auto height = [&](const std::shared_ptr<UILabel>& label, double w) {
        return label && !label->text().empty() ? label->sizeThatFits({w, 0}).height : 0.0;
    };
    double content = 0;
    switch (m_style) {
    case CellStyle::default_: content = height(m_textLabel, room); break;
    case CellStyle::value1: {
        // The title has the room the detail leaves it, as layOutBuiltIn gives it.
        const double detail = m_detailLabel->text().empty() ? 0.0 : std::min(m_detailLabel->sizeThatFits({room, 0}).width, room);
        // Without a detail, the 8-point gap is dropped and the title gets the full room.
        const double textRoom = std::max(0.0, room - detail - (detail > 0 ? 8 : 0));
        content = std::max(height(m_textLabel, textRoom), height(m_detailLabel, room));
        break;
    }
    // The title wraps within the 67-point column; the detail gets what is left after the column
    // and its 6-point gap.
    case CellStyle::value2: content = std::max(height(m_textLabel, kValue2Column), height(m_detailLabel, room - kValue2Column - 6)); break;
    // Subtitle stacks its labels, so their heights add.
    case CellStyle::subtitle: content = height(m_textLabel, room) + height(m_detailLabel, room); break;
    }
    if (auto image = m_imageView->image())
        content = std::max(content, image->height());
    // Example: at width 320 with no image, a default cell whose 20-point text gives ceil(20 + 22)
    // = 42 is raised to the 44 minimum.
    return std::max(kMinimumHeight, std::ceil(content + 2 * kVerticalPadding));
}

double UITableViewCell::fittingHeight(double width)
{
    // The accessory comes off first, so the measuring width matches the content view width that
    // layoutSubviews gives.
    const double contentWidth = std::max(0.0, width - accessoryWidth());
    if (contentUsesConstraints())
        return std::ceil(m_contentView->systemLayoutSizeFitting({contentWidth, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel).height);
    return builtInHeight(contentWidth);
}

void UITableViewCell::layOutBuiltIn(const CGRect& content)
{
    double x = content.x + kMargin;
    const double right = content.maxX() - kMargin;
    const double mid = content.midY();
    m_imageView->setHidden(!m_imageView->image());
    if (auto image = m_imageView->image()) {
        m_imageView->setFrame({x, mid - image->height() / 2, image->width(), image->height()});
        x += image->width() + kMargin;
    }
    const double room = std::max(0.0, right - x);
    // An empty label gets a zero size, so its frame collapses to zero height.
    auto fit = [&](const std::shared_ptr<UILabel>& label, double width) {
        return label->text().empty() ? CGSize{0, 0} : label->sizeThatFits({width, 0});
    };
    switch (m_style) {
    case CellStyle::default_: {
        const CGSize t = fit(m_textLabel, room);
        m_textLabel->setFrame({x, mid - t.height / 2, room, t.height});
        break;
    }
    case CellStyle::value1: {
        // The detail is placed first, flush right, its width capped at room; the title gets the
        // rest, less an 8-point gap.
        const CGSize d = fit(m_detailLabel, room);
        const double detailWidth = std::min(d.width, room);
        m_detailLabel->setFrame({right - detailWidth, mid - d.height / 2, detailWidth, d.height});
        const double textRoom = std::max(0.0, room - detailWidth - (detailWidth > 0 ? 8 : 0));
        const CGSize t = fit(m_textLabel, textRoom);
        m_textLabel->setFrame({x, mid - t.height / 2, textRoom, t.height});
        break;
    }
    case CellStyle::value2: {
        const CGSize t = fit(m_textLabel, kValue2Column);
        m_textLabel->setFrame({x, mid - t.height / 2, kValue2Column, t.height});
        const double detailX = x + kValue2Column + 6;
        const CGSize d = fit(m_detailLabel, std::max(0.0, right - detailX));
        m_detailLabel->setFrame({detailX, mid - d.height / 2, std::max(0.0, right - detailX), d.height});
        break;
    }
    case CellStyle::subtitle: {
        const CGSize t = fit(m_textLabel, room);
        const CGSize d = fit(m_detailLabel, room);
        // Both labels are centred as one block on the content's middle.
        const double top = mid - (t.height + d.height) / 2;
        m_textLabel->setFrame({x, top, room, t.height});
        m_detailLabel->setFrame({x, top + t.height, room, d.height});
        break;
    }
    }
}

void UITableViewCell::layoutSubviews()
{
    const CGRect b = bounds();
    const double accessory = accessoryWidth();
    // The content view always starts at x 0 and stops where the accessory's width begins.
    m_contentView->setFrame({0, 0, std::max(0.0, b.width - accessory), b.height});
    if (m_accessoryType == AccessoryType::none) {
        m_accessoryGlyph->removeFromSuperview();
    } else {
        m_accessoryGlyph->setImage(glyphImage(m_accessoryType, tintColor()));
        const CGSize size = glyphSize(m_accessoryType);
        // Guard so the glyph is added to the cell only once across repeated layouts.
        if (m_accessoryGlyph->superview().get() != this)
            addSubview(m_accessoryGlyph);
        // Example at width 320 with a disclosure indicator: the glyph sits at x 296 to 304,
        // leaving 16 on its right.
        m_accessoryGlyph->setFrame({b.width - kMargin - size.width, (b.height - size.height) / 2, size.width, size.height});
    }
    if (!contentUsesConstraints())
        layOutBuiltIn(m_contentView->bounds());
}

void UITableViewCell::drawContents(CGContext& context)
{
    UIView::drawContents(context);
    const CGRect b = bounds();
    // Painted after UIView::drawContents, so the grey covers the white background.
    if (m_selected || m_highlighted) {
        context.setFillColor(kSelectionGrey);
        context.fill(b);
    }
    // Hairlines one device pixel thick.
    const auto* device = painterOf(context).device();
    // Example: a device pixel ratio of 2 gives 0.5-point lines; no device, or a ratio under 1,
    // gives 1 point.
    const double hairline = 1.0 / (device ? std::max(1.0, device->devicePixelRatioF()) : 1.0);
    context.setFillColor(kSeparatorGrey);
    if (m_separators.top)
        context.fill({0, 0, b.width, hairline});
    if (m_separators.bottom)
        context.fill({m_separators.bottomInset, b.height - hairline, b.width - m_separators.bottomInset, hairline});
}

// Header and footer views

std::shared_ptr<UITableViewHeaderFooterView> UITableViewHeaderFooterView::make(std::string reuseIdentifier)
{
    return std::make_shared<UITableViewHeaderFooterView>(Private{}, std::move(reuseIdentifier));
}

// Starts 320 by 28 until it is sized; its label wraps to any number of lines.
UITableViewHeaderFooterView::UITableViewHeaderFooterView(Private, std::string reuseIdentifier)
    : UIView(Private{}, CGRect{0, 0, 320, 28}), m_reuseIdentifier(std::move(reuseIdentifier))
{
    m_contentView = UIView::make({0, 0, 320, 28});
    addSubview(m_contentView);
    m_textLabel = makeLabel(13, kDetailGrey);
    m_textLabel->setNumberOfLines(0);
    m_contentView->addSubview(m_textLabel);
}

double UITableViewHeaderFooterView::fittingHeight(double width)
{
    // As in cells, one subview using constraints switches the view to constraint sizing.
    bool constrained = false;
    for (const auto& view : m_contentView->subviews())
        constrained = constrained || !view->translatesAutoresizingMaskIntoConstraints();
    if (constrained)
        return std::ceil(m_contentView->systemLayoutSizeFitting({width, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel).height);
    // An empty title needs no height at all.
    if (m_textLabel->text().empty())
        return 0;
    // 7 points of padding above and below the label; a 16-point label gives ceil(16 + 14) = 30.
    return std::ceil(m_textLabel->sizeThatFits({std::max(0.0, width - 2 * kMargin), 0}).height + 2 * 7);
}

void UITableViewHeaderFooterView::layoutSubviews()
{
    const CGRect b = bounds();
    m_contentView->setFrame(b);
    const CGSize size = m_textLabel->sizeThatFits({std::max(0.0, b.width - 2 * kMargin), 0});
    // The label's bottom sits 7 points above the bottom edge, so any extra height goes above the
    // text.
    m_textLabel->setFrame({kMargin, b.height - 7 - size.height, std::max(0.0, b.width - 2 * kMargin), size.height});
}

} // namespace uikit
