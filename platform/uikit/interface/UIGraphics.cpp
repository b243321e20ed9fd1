/*
 * Keeps a per-thread stack of drawing contexts and builds bitmap image contexts. Begin/End push
 * and pop owned image contexts. Push/Pop push and pop borrowed contexts, such as a view's while it
 * draws. The free drawing helpers act on whatever is on top. The renderer builds an image context
 * outside the stack's Begin/End pairing, pushes it only while its drawing block runs, and then
 * takes the bitmap.
 */
#include "platform/uikit/interface/UIGraphics.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/interface/Painting.h"

namespace uikit {

namespace {

// A bitmap whose pixels a QImage draws into in place; the buffer can be handed to a UIImage.
struct ImageContext {
    int width;
    int height;
    double scale;
    // The QImage wraps this buffer without owning it, so the buffer is declared before the image
    // and must outlive it.
    std::vector<std::uint8_t> pixels;
    QImage image;
    QPainter painter;
    std::unique_ptr<CGContext> context;

    ImageContext(CGSize size, bool opaque, double requestedScale)
        : scale(requestedScale > 0 ? requestedScale : UIScreen::main().scale())
    {
        // The small epsilon stops float noise from adding a pixel: 10.5 pt at scale 2 stays 21 px
        // even if the product comes out just above 21. Sizes round up to at least 1 px.
        width = std::max(1, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
        height = std::max(1, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        // Opaque contexts start black: the fourth byte of every 4-byte pixel is set to 255 and the
        // rest stay zero.
        if (opaque)
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = 255;
        image = QImage(pixels.data(), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
        painter.begin(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // Drawing happens in points; the painter maps them to pixels by the scale.
        painter.scale(scale, scale);
        context = std::make_unique<CGContext>(PainterHandle{&painter});
    }

    // Leaves the context drawable, so drawing may go on after a snapshot.
    UIImagePtr copyImage() const { return UIImage::make(width, height, scale, pixels); }

    UIImagePtr finish()
    {
        // Tear down in the order of dependence: the context over the painter, then the painter,
        // then the image wrapping the buffer, before the buffer is moved out.
        context.reset();
        painter.end();
        image = QImage();
        return UIImage::make(width, height, scale, std::move(pixels));
    }
};

// A null image marks a borrowed context from Push; both fields null mark a placeholder for an
// unusable size.
struct StackEntry {
    CGContext* context;
    std::unique_ptr<ImageContext> image;
};

std::vector<StackEntry>& stack()
{
    thread_local std::vector<StackEntry> contexts;
    return contexts;
}

bool usable(CGSize size)
{
    // Rejects zero, negative, infinite and NaN sizes, none of which can make a bitmap.
    return size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height);
}

} // namespace

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale)
{
    if (!usable(size)) {
        // Keeps Begin and End paired; drawing into nothing is harmless.
        stack().push_back({nullptr, nullptr});
        return;
    }
    auto image = std::make_unique<ImageContext>(size, opaque, scale);
    auto* context = image->context.get();
    // The context pointer is read before the image is moved into the entry; it stays valid because
    // the ImageContext lives on the heap.
    stack().push_back({context, std::move(image)});
}

CGContext* UIGraphicsGetCurrentContext()
{
    return stack().empty() ? nullptr : stack().back().context;
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext()
{
    if (stack().empty() || !stack().back().image)
        return nullptr;
    return stack().back().image->copyImage();
}

void UIGraphicsEndImageContext()
{
    // Pops only an owned image context or a placeholder, so a mismatched End cannot remove a
    // context pushed with Push.
    if (!stack().empty() && (stack().back().image || !stack().back().context))
        stack().pop_back();
}

void UIGraphicsPushContext(CGContext& context)
{
    stack().push_back({&context, nullptr});
}

void UIGraphicsPopContext()
{
    // The mirror rule: only a borrowed, non-null context is popped, so Pop never destroys an image
    // context begun with Begin.
    if (!stack().empty() && !stack().back().image && stack().back().context)
        stack().pop_back();
}

UIImagePtr UIGraphicsImageRenderer::image(const std::function<void(CGContext&)>& actions) const
{
    if (!usable(m_size))
        return nullptr;
    ImageContext image(m_size, m_format.opaque, m_format.scale);
    // Pushed so that setFill, setStroke and draw called inside the actions reach this bitmap; it
    // is popped before finish tears the painter down.
    UIGraphicsPushContext(*image.context);
    if (actions)
        actions(*image.context);
    UIGraphicsPopContext();
    return image.finish();
}

void setFill(const UIColor& color)
{
    if (auto* context = UIGraphicsGetCurrentContext())
        context->setFillColor(color);
}

void setStroke(const UIColor& color)
{
    if (auto* context = UIGraphicsGetCurrentContext())
        context->setStrokeColor(color);
}

void draw(const UIImage& image, const CGRect& rect)
{
    if (auto* context = UIGraphicsGetCurrentContext())
        context->draw(image, rect);
}

} // namespace uikit
