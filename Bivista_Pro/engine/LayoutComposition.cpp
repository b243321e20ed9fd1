/*
 * Builds each frame's composed picture recipe from the two camera pictures. composeSideBySide
 * crops a centred band from each picture and stacks the bands. composePictureInPicture shrinks the
 * second picture, masks and frames it, and places it over the first. Through lazy, the loader runs
 * once per mask or frame picture, and windowArt keeps their scaled forms while the layout and
 * window width stay the same.
 */
#include "Bivista_Pro/engine/LayoutComposition.h"

#include <string>

#include "Kykit2/services/ColorExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace bivista {

using coreimage::CGAffineTransform;

double pipVerticalMargin()
{
    static const double margin = 40 * uikit::UIScreen::main().scale();
    return margin;
}

double pipHorizontalMargin()
{
    static const double margin = 20 * uikit::UIScreen::main().scale();
    return margin;
}

const uikit::UIColor& pipFrameTint()
{
    static const uikit::UIColor tint = kykit::colorWithHex(0x000000, 0.6f);
    return tint;
}

// Picture-in-picture layouts and sbs1_1 share the even split; for sbs2_1 the first picture keeps
// 66 % of its height and the second 34 %.
BandFractions bandFractions(LayoutMode layout)
{
    switch (layout) {
    case LayoutMode::sbs2_1:
        return {0.66, 0.34};
    case LayoutMode::sbs1_2:
        return {0.34, 0.66};
    default:
        return {0.5, 0.5};
    }
}

CIImage LayoutComposition::loadMainBundleAsset(std::string_view name)
{
    // The asset's largest variant: the window is drawn from it at any size.
    auto image = uikit::UIImage::named(name, *foundation::Bundle::main(), 0);
    if (!image)
        foundation::fatalError("Missing picture-in-picture image \"" + std::string(name) + "\"");
    CIImage result(image);
    if (result.isEmpty())
        foundation::fatalError("Unusable picture-in-picture image \"" + std::string(name) + "\"");
    return result;
}

LayoutComposition::LayoutComposition(const LayoutManager& layoutManager, AssetLoader loader)
    : m_layoutManager(layoutManager), m_loader(std::move(loader))
{
}

const CIImage& LayoutComposition::lazy(std::optional<CIImage>& field, std::string_view name)
{
    // The loader runs at most once per field; every later read gives the kept picture.
    if (!field)
        field = m_loader(name);
    return *field;
}

const LayoutComposition::WindowArt& LayoutComposition::windowArt(LayoutMode layout, double width, const CIImage& mask, const CIImage& frame)
{
    // The width is compared exactly, so any change in the small picture's size rebuilds both. Each
    // is scaled by the window width over its own width: a 700-wide mask for a 350-wide window gets
    // 0.5, so both end as wide as the window.
    if (!m_windowArt || m_windowArt->layout != layout || m_windowArt->width != width) {
        CIImage tintedFrame = tinted(frame, pipFrameTint());
        m_windowArt = WindowArt {layout, width, lanczosScaled(mask, static_cast<float>(width / mask.extent().width)),
            lanczosScaled(tintedFrame, static_cast<float>(width / tintedFrame.extent().width))};
    }
    return *m_windowArt;
}

CIImage LayoutComposition::composeSideBySide(const CIImage& back, const CIImage& front)
{
    BandFractions f = bandFractions(m_layoutManager.layout());
    bool swapped = m_layoutManager.layoutSwitch() == LayoutSwitch::ba;
    const CIImage& first = swapped ? front : back;
    const CIImage& second = swapped ? back : front;

    // Each band is the centred strip of its share: for sbs2_1 the first keeps y from 0.17 to 0.83
    // of its height and the second from 0.33 to 0.67, each moved to the origin.
    CIImage firstBand = croppedRelative(first, 0, (1 - f.first) * 0.5, 1, f.first);
    CIImage secondBand = croppedRelative(second, 0, (1 - f.second) * 0.5, 1, f.second);
    // Raising the first band by the second's height puts it above, since y grows upward, so the
    // first picture ends on top.
    return firstBand.transformed(CGAffineTransform::translation(0, secondBand.extent().height)).composited(secondBand);
}

CIImage LayoutComposition::composePictureInPicture(const CIImage& back, const CIImage& front, std::optional<CGRect>* sameAsBackOutside)
{
    bool swapped = m_layoutManager.layoutSwitch() == LayoutSwitch::ba;
    const CIImage& main = swapped ? front : back;
    const CIImage& small = swapped ? back : front;
    auto differsFromBackIn = [&](CGRect rect) {
        if (sameAsBackOutside && !swapped)
            *sameAsBackOutside = rect;
    };
    // The out value starts as the null rectangle, so each early return reports no window.
    differsFromBackIn(CGRect::null());

    if (m_layoutManager.layout() == LayoutMode::pipNone)
        return main;

    CIImage window = lanczosScaled(small, kPipWindowScale);

    const CIImage* mask = nullptr;
    const CIImage* frame = nullptr;
    switch (m_layoutManager.layout()) {
    case LayoutMode::pipSquare:
        window = croppedToCenterSquare(window);
        mask = &roundSquareMask();
        frame = &roundSquareFrame();
        break;
    case LayoutMode::pipCircle:
        window = croppedToCenterSquare(window);
        mask = &circleMask();
        frame = &circleFrame();
        break;
    case LayoutMode::pipRect:
        mask = &roundRectMask();
        frame = &roundRectFrame();
        break;
    default:
        // The layout moved to one without a window between the reads: show the main picture.
        return main;
    }

    const WindowArt& art = windowArt(m_layoutManager.layout(), window.extent().width, *mask, *frame);
    CIImage maskedWindow = masked(window, art.mask);
    // The frame is composited over the masked window, so it is drawn over the window's edge.
    CIImage overlay = art.frame.composited(maskedWindow);
    CIImage placedOverlay = placed(overlay, m_layoutManager.pipPosition(), main, pipVerticalMargin(), pipHorizontalMargin());
    differsFromBackIn(placedOverlay.extent());
    return placedOverlay.composited(main);
}

} // namespace bivista
