/*
 * Turns an Image into an element. A system name gives a SymbolElement, which draws the symbol with
 * strokes in the foreground colour. Any other image gives an ImageElement, which shows the UIImage
 * in a UIImageView and sizes it from the picture, the resizable flag and the content mode. Image's
 * builder methods return modified copies, and element() reads the stored fields only when the view
 * is built.
 */
#include "platform/swiftui/Image.h"

#include <algorithm>
#include <limits>

#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UIImageView.h"

namespace swiftui {

namespace {

// A symbol drawn with lines in the view's tint colour.
class SymbolView final : public uikit::UIView {
public:
    SymbolView() : UIView(Private{}, {}) {}
    // The view redraws only when the name actually changes.
    void setName(std::string name)
    {
        if (name != m_name) {
            m_name = std::move(name);
            setNeedsDisplay();
        }
    }
    void draw(CGRect) override
    {
        auto* context = uikit::UIGraphicsGetCurrentContext();
        // Only "xmark" is drawn. Any other name, or no current context, leaves the view blank.
        if (!context || m_name != "xmark")
            return;
        const CGRect b = bounds();
        // The strokes stay 15% of the shorter side away from the edges. The line width is a ninth
        // of that side, but never under 1.5, so a 24-point square gets an inset of 3.6 and a width
        // of about 2.67.
        const double inset = std::min(b.width, b.height) * 0.15;
        context->setStrokeColor(tintColor());
        context->setLineWidth(std::max(1.5, std::min(b.width, b.height) / 9));
        context->setLineCap(uikit::CGLineCap::round);
        context->beginPath();
        context->move({inset, inset});
        context->addLine({b.width - inset, b.height - inset});
        // Two diagonals, each from one corner to the opposite corner, make the cross.
        context->move({b.width - inset, inset});
        context->addLine({inset, b.height - inset});
        context->strokePath();
    }

private:
    std::string m_name;
};

class SymbolElement final : public detail::Element {
public:
    explicit SymbolElement(std::string name) : m_name(std::move(name)) {}
    uikit::UIViewPtr makeView(detail::Node&) const override { return std::make_shared<SymbolView>(); }
    void update(detail::Node& node) const override
    {
        auto& view = static_cast<SymbolView&>(node.view());
        view.setName(m_name);
        // The tint comes from the inherited foreground colour, or system blue when none is set.
        // draw uses this tint as its stroke colour.
        view.setTintColor(node.environment().foregroundColor.value_or(uikit::kSystemBlue));
        // The symbol is not interactive, so touches go to the views around it.
        view.setUserInteractionEnabled(false);
    }
    CGSize sizeThatFits(detail::Node& node, ProposedViewSize) const override
    {
        // The symbol is a square as large as the inherited font's point size, or the body style's
        // size when no font is set. The proposal is ignored.
        const double side = node.environment().font.value_or(UIFont::preferredFont(UIFont::TextStyle::body)).pointSize;
        return {side, side};
    }

private:
    std::string m_name;
};

class ImageElement final : public detail::Element {
public:
    ImageElement(std::shared_ptr<const uikit::UIImage> image, bool resizable, std::optional<ContentMode> mode)
        : m_image(std::move(image)), m_resizable(resizable), m_mode(mode) {}
    uikit::UIViewPtr makeView(detail::Node&) const override { return uikit::UIImageView::make(); }
    void update(detail::Node& node) const override
    {
        auto& view = static_cast<uikit::UIImageView&>(node.view());
        // The image and the content mode are set only when they differ from the view's current
        // values.
        if (view.image() != m_image)
            view.setImage(m_image);
        // A resizable image stretches to its frame. Otherwise it is drawn at its own size,
        // centred.
        const auto mode = m_resizable ? uikit::UIViewContentMode::scaleToFill : uikit::UIViewContentMode::center;
        if (view.contentMode() != mode)
            view.setContentMode(mode);
    }
    CGSize sizeThatFits(detail::Node&, ProposedViewSize proposal) const override
    {
        // With no picture, the view takes no room.
        if (!m_image)
            return {0, 0};
        const CGSize own{m_image->width(), m_image->height()};
        if (!m_resizable)
            return own;
        // Resizable with no aspect mode: each proposed axis takes the proposal, and an open axis
        // keeps the picture's own length.
        if (!m_mode)
            return {proposal.width.value_or(own.width), proposal.height.value_or(own.height)};
        if (!proposal.width && !proposal.height)
            return own;
        // A picture with a zero or negative side cannot be scaled in proportion, so it collapses
        // to zero instead of dividing by zero.
        if (own.width <= 0 || own.height <= 0)
            return {0, 0};
        const double inf = std::numeric_limits<double>::infinity();
        // An open axis gives infinity for fit, which min ignores, and zero for fill, which max
        // ignores. So only the proposed axes set the scale.
        const double sx = proposal.width ? *proposal.width / own.width : (*m_mode == ContentMode::fit ? inf : 0);
        const double sy = proposal.height ? *proposal.height / own.height : (*m_mode == ContentMode::fit ? inf : 0);
        // For a 200×100 picture and a 300×300 proposal, fit takes min(1.5, 3), giving 300×150,
        // while fill takes max, giving 600×300. Fit with only a width of 300 also gives 300×150.
        const double scale = *m_mode == ContentMode::fit ? std::min(sx, sy) : std::max(sx, sy);
        return {own.width * scale, own.height * scale};
    }

private:
    std::shared_ptr<const uikit::UIImage> m_image;
    bool m_resizable;
    std::optional<ContentMode> m_mode;
};

} // namespace

Image Image::systemName(std::string name)
{
    // Built with the private default constructor, so this image holds no picture, and element() is
    // decided by the name alone.
    Image image;
    image.m_systemName = std::move(name);
    return image;
}

Image Image::resizable() const
{
    // These modifiers copy the image and change one field, so the original stays as it was.
    Image image = *this;
    image.m_resizable = true;
    return image;
}

Image Image::aspectRatio(ContentMode mode) const
{
    Image image = *this;
    image.m_contentMode = mode;
    return image;
}

detail::ElementPtr Image::element() const
{
    // A system name wins over a picture when both are set.
    if (m_systemName)
        return std::make_shared<SymbolElement>(*m_systemName);
    return std::make_shared<ImageElement>(m_image, m_resizable, m_contentMode);
}

} // namespace swiftui
