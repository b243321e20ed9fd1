/*
 * Renders each state's rounded rectangle into a small image and draws that image stretched over
 * the bounds, with the corners kept at their size. updateBackgroundImages makes one image per
 * state in the order of kStates. It stores that image's caps in m_capInsets at the same index and
 * hands the image to the platform button. drawContents later takes the current background image
 * and draws it in nine pieces through drawStretched, which sizes the pieces with spans and copies
 * each one out with crop. The setters and setValueForKey only store values, so changes show only
 * after updateBackgroundImages runs again.
 */
#include "Kykit2/interface/RoundRectButton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/UIBezierPath.h"
#include "platform/uikit/interface/UIGraphics.h"

namespace kykit {

using namespace uikit;

namespace {

// This order fixes each state's index both in m_capInsets and in the colour table of
// updateBackgroundImages.
constexpr std::array<UIControlState, 4> kStates{
    UIControlState::normal, UIControlState::highlighted, UIControlState::selected, UIControlState::disabled};

std::size_t slot(UIControlState state)
{
    for (std::size_t i = 0; i < kStates.size(); ++i)
        if (kStates[i] == state)
            return i;
    // Any state value not in the table falls back to slot 0, the normal state.
    return 0;
}

// The pixels of a part of the image, as an image of its own.
UIImagePtr crop(const UIImage& image, int x, int y, int width, int height)
{
    // An empty piece has no pixels to copy; drawStretched skips a null result.
    if (width <= 0 || height <= 0)
        return nullptr;
    // Four bytes per pixel, rows packed with no gap.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const auto& source = image.pixels();
    for (int row = 0; row < height; ++row) {
        // Byte offset of the piece's row in the source. Each source row is pixelWidth × 4 bytes
        // long, so for x 3, y 2, row 0 and pixelWidth 10 this is (2 × 10 + 3) × 4 = 92.
        const std::size_t from = (static_cast<std::size_t>(y + row) * static_cast<std::size_t>(image.pixelWidth()) + static_cast<std::size_t>(x)) * 4;
        std::memcpy(pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4, source.data() + from,
            static_cast<std::size_t>(width) * 4);
    }
    // The piece keeps the source's scale, so its size in points matches that of the same region in
    // the whole image.
    return UIImage::make(width, height, image.scale(), std::move(pixels));
}

// The three spans of one axis, in pixels: start cap, stretched middle, end cap. Caps that meet
// leave the first pixel row past the start cap (one point of it) to stretch.
std::array<int, 3> spans(int total, double startCap, double endCap, double scale)
{
    int start = std::clamp(static_cast<int>(std::lround(startCap * scale)), 0, total);
    // The end cap is clamped to what the start cap leaves, so the three spans never add up to more
    // than total.
    int end = std::clamp(static_cast<int>(std::lround(endCap * scale)), 0, total - start);
    if (start + end >= total) {
        // The button's caps always meet. For side 7 points, top and left 3, bottom and right 4 at
        // scale 2, total is 14, start 6 and end 8, so middle becomes min(8, 2) = 2, end 6, giving
        // {6, 2, 6}.
        const int middle = std::min(total - start, std::max(1, static_cast<int>(std::lround(scale))));
        end = total - start - middle;
    }
    return {start, total - start - end, end};
}

// Draws the image into box as a 3 × 3 grid: corners at cap size, edges stretched along one axis,
// centre along both.
void drawStretched(CGContext& context, const UIImage& image, UIEdgeInsets caps, const CGRect& box)
{
    const double scale = image.scale();
    const auto columns = spans(image.pixelWidth(), caps.left, caps.right, scale);
    const auto rows = spans(image.pixelHeight(), caps.top, caps.bottom, scale);
    // Caps keep their size in points unless the box is smaller than the two together.
    auto targets = [scale](const std::array<int, 3>& parts, double origin, double length) {
        double first = parts[0] / scale, last = parts[2] / scale;
        // Both caps shrink by the same ratio and the middle gets no room. Caps of 3 and 3 points
        // in a box 4 wide shrink by 2/3 to 2 and 2, leaving a middle of 0.
        if (first + last > length) {
            const double shrink = length / (first + last);
            first *= shrink;
            last *= shrink;
        }
        return std::array<std::pair<double, double>, 3>{
            std::pair{origin, first}, std::pair{origin + first, length - first - last}, std::pair{origin + length - last, last}};
    };
    const auto xs = targets(columns, box.x, box.width);
    const auto ys = targets(rows, box.y, box.height);
    int pixelY = 0;
    for (std::size_t r = 0; r < 3; ++r) {
        int pixelX = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            // A piece with no target area is skipped, but the pixel cursors below still move past
            // its source span.
            if (xs[c].second > 0 && ys[r].second > 0) {
                if (auto piece = crop(image, pixelX, pixelY, columns[c], rows[r]))
                    context.draw(*piece, {xs[c].first, ys[r].first, xs[c].second, ys[r].second});
            }
            pixelX += columns[c];
        }
        pixelY += rows[r];
    }
}

} // namespace

// Renders at once from the defaults (no colours, border 1, radius 0), so every state starts
// transparent.
std::shared_ptr<RoundRectButton> RoundRectButton::make(CGRect frame)
{
    auto button = std::make_shared<RoundRectButton>(Private{}, frame);
    button->updateBackgroundImages();
    return button;
}

std::shared_ptr<RoundRectButton> RoundRectButton::make(std::optional<UIColor> fillColor,
    std::optional<UIColor> highlightedFillColor, std::optional<UIColor> selectedFillColor,
    std::optional<UIColor> disabledFillColor, double cornerRadius)
{
    // An empty frame; the caller sizes the button.
    auto button = std::make_shared<RoundRectButton>(Private{}, CGRect{});
    // The border width is set to 0 before rendering, so no stroke is drawn. A state given no fill
    // colour stays transparent.
    button->setBorderWidth(0);
    button->setCornerRadius(cornerRadius);
    button->setFillColor(fillColor);
    button->setHighlightedFillColor(highlightedFillColor);
    button->setSelectedFillColor(selectedFillColor);
    button->setDisabledFillColor(disabledFillColor);
    button->updateBackgroundImages();
    return button;
}

RoundRectButton::RoundRectButton(Private, CGRect frame) : UIButton(Private{}, UIButtonType::custom)
{
    setFrame(frame);
}

void RoundRectButton::updateBackgroundImages()
{
    // Each state's fill and border colours, in the order of kStates.
    const std::array<std::pair<std::optional<UIColor>, std::optional<UIColor>>, 4> colors{
        std::pair{m_fillColor, m_borderColor}, std::pair{m_highlightedFillColor, m_highlightedBorderColor},
        std::pair{m_selectedFillColor, m_selectedBorderColor}, std::pair{m_disabledFillColor, m_disabledBorderColor}};
    // A negative radius or width would give an image without area.
    const double r = std::isfinite(m_cornerRadius) ? std::max(0.0, m_cornerRadius) : 0;
    // NaN or an infinite value counts as 0.
    const double b = std::isfinite(m_borderWidth) ? std::max(0.0, m_borderWidth) : 0;
    // One point beyond the corners and borders gives a strip to stretch; for r 4 and b 1 the side
    // is 11.
    const double side = 2 * r + 2 * b + 1;
    for (std::size_t i = 0; i < kStates.size(); ++i) {
        UIGraphicsBeginImageContextWithOptions({side, side}, false, 0);
        // Inset by half the border, so the stroke, which is centred on the path, stays inside the
        // image. For b 1 and side 11 the rectangle is (0.5, 0.5, 10, 10).
        UIBezierPath path = UIBezierPath::roundedRect({b / 2, b / 2, side - b, side - b}, r);
        if (const auto& fill = colors[i].first) {
            setFill(*fill);
            path.fill();
        }
        // A border colour with zero width draws nothing.
        if (const auto& border = colors[i].second; border && b > 0) {
            setStroke(*border);
            path.setLineWidth(b);
            path.stroke();
        }
        UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        // For side 11 with r + b = 5, the insets are 5, 5, 6, 6. The caps cover the whole image,
        // so spans leaves the first row and column past the top and left caps to stretch.
        m_capInsets[i] = {r + b, r + b, side - r - b, side - r - b};
        setBackgroundImage(image, kStates[i]);
    }
    setTintColor(UIColor::clear());
    setAdjustsImageWhenHighlighted(false);
    // Repaints with the new images.
    setNeedsDisplay();
}

UIEdgeInsets RoundRectButton::capInsets(UIControlState state) const
{
    // Caps from the last updateBackgroundImages; they are all zero for a button built directly and
    // never updated.
    return m_capInsets[slot(state)];
}

// Draws the base view first, then the current state's image over the whole bounds, using the
// normal state's caps.
void RoundRectButton::drawContents(CGContext& context)
{
    // The platform button would stretch the whole image, corners included.
    UIView::drawContents(context);
    // Every state's image has the same size and caps.
    if (auto image = currentBackgroundImage())
        drawStretched(context, *image, capInsets(UIControlState::normal), bounds());
}

// Unknown keys and values of the wrong kind return false and leave the field unchanged. Stored
// values do not redraw; awakeFromNib renders them.
bool RoundRectButton::setValueForKey(const nlohmann::json& value, std::string_view key)
{
    if (key == "cornerRadius" || key == "borderWidth") {
        auto number = InterfaceValue::number(value);
        if (!number)
            return false;
        (key == "cornerRadius" ? m_cornerRadius : m_borderWidth) = *number;
        return true;
    }
    // The colour field named by key, or nullptr for any other key.
    std::optional<UIColor>* field = key == "fillColor"       ? &m_fillColor
        : key == "borderColor"                                ? &m_borderColor
        : key == "highlightedFillColor"                       ? &m_highlightedFillColor
        : key == "highlightedBorderColor"                     ? &m_highlightedBorderColor
        : key == "selectedFillColor"                          ? &m_selectedFillColor
        : key == "selectedBorderColor"                        ? &m_selectedBorderColor
        : key == "disabledFillColor"                          ? &m_disabledFillColor
        : key == "disabledBorderColor"                        ? &m_disabledBorderColor
                                                              : nullptr;
    if (!field)
        return false;
    auto color = InterfaceValue::color(value);
    // Assigns only when the value reads as a colour; the comma makes the expression true after the
    // assignment.
    return color && (*field = *color, true);
}

} // namespace kykit
