#include "platform/metalkit/MTKView.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>

#include "platform/metalkit/detail/DrawableChain.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/ViewWidget.h"

namespace metalkit {

namespace detail {

// The picture of each texture as Qt sees it, made once per texture: the image shares the
// texture's memory (Qt's premultiplied ARGB32 is BGRA in memory on this little-endian machine).
struct ViewPainting {
    struct Entry {
        const MTLTexture* texture = nullptr;
        QImage image;
    };
    std::array<Entry, DrawableChain::kMaximumDrawableCount + 1> entries;
    std::size_t next = 0;

    QImage& imageOf(const MTLTexture& texture)
    {
        for (auto& entry : entries)
            if (entry.texture == &texture && entry.image.width() == texture.width())
                return entry.image;
        Entry& entry = entries[next++ % entries.size()];
        entry.texture = &texture;
        entry.image = QImage(texture.bytes(), texture.width(), texture.height(), static_cast<qsizetype>(texture.bytesPerRow()),
            QImage::Format_ARGB32_Premultiplied);
        return entry.image;
    }
};

} // namespace detail

std::shared_ptr<MTKView> MTKView::make(coreimage::CGRect frame, std::shared_ptr<MTLDevice> device)
{
    return std::make_shared<MTKView>(Private{}, frame, std::move(device));
}

MTKView::MTKView(Private, coreimage::CGRect frame, std::shared_ptr<MTLDevice> device)
    : UIView(Private{}, frame)
    , m_device(std::move(device))
    , m_painting(std::make_unique<detail::ViewPainting>())
{
    // The chain outlives no view: it asks this view for a paint only while the view is alive.
    m_chain = detail::DrawableChain::create([this] { setNeedsDisplay(); });
    // An opaque view paints every pixel of its bounds: a frame presented repaints nothing beneath.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent, m_opaque);
    updateDrawableSize();
}

MTKView::~MTKView() = default;

void MTKView::setOpaque(bool opaque)
{
    m_opaque = opaque;
    widget()->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    setNeedsDisplay();
}

double MTKView::contentScaleFactor() const
{
    return window() ? widget()->devicePixelRatioF() : 1.0;
}

coreimage::CGSize MTKView::drawableSize()
{
    updateDrawableSize();
    return m_drawableSize;
}

void MTKView::updateDrawableSize()
{
    const double scale = contentScaleFactor();
    const coreimage::CGRect b = bounds();
    const coreimage::CGSize size {std::max(0.0, std::round(b.width * scale)), std::max(0.0, std::round(b.height * scale))};
    if (size == m_drawableSize)
        return;
    m_drawableSize = size;
    m_chain->setSize(int(size.width), int(size.height));
}

std::shared_ptr<CAMetalDrawable> MTKView::currentDrawable()
{
    if (!m_currentDrawable) {
        updateDrawableSize();
        m_currentDrawable = m_chain->nextDrawable();
    }
    return m_currentDrawable;
}

void MTKView::draw()
{
    if (auto drawable = std::exchange(m_currentDrawable, nullptr))
        m_chain->giveBack(*drawable);
}

std::uint64_t MTKView::presentedFrameCount() const { return m_chain->presentedCount(); }
std::uint64_t MTKView::shownFrameCount() const { return m_chain->shownCount(); }
std::uint64_t MTKView::replacedFrameCount() const { return m_chain->replacedCount(); }
int MTKView::pendingFrameCount() const { return m_chain->pendingCount(); }

void MTKView::drawContents(uikit::CGContext& context)
{
    QPainter& painter = uikit::painterOf(context);
    const coreimage::CGRect b = bounds();
    if (m_opaque)
        painter.fillRect(QRectF(b.x, b.y, b.width, b.height), Qt::black);
    const MTLTexture* texture = m_chain->frontForPaint();
    if (!texture)
        return;
    // The texture has the window's pixel size: at the painter's pixel ratio it covers the bounds
    // pixel for pixel. The cached image itself takes the ratio (a copy would detach and copy the
    // pixels).
    QImage& image = m_painting->imageOf(*texture);
    if (const double scale = contentScaleFactor(); image.devicePixelRatio() != scale)
        image.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(b.x, b.y), image);
}

void MTKView::sizeDidChange()
{
    updateDrawableSize();
}

void MTKView::didMoveToWindow()
{
    updateDrawableSize();
}

} // namespace metalkit
