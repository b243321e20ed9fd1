#pragma once
// Turns one back-camera picture and one front-camera picture into one composed picture by the
// current layout: two horizontal bands stacked (side by side), or the first picture full size with
// the second shrunk into a masked, framed window in one of nine cells (picture in picture). Only
// recipes are built; the composer renders the result.
//
// The layout, the camera order and the window's cell are read from the LayoutManager at each step
// that needs them, so a change takes effect with the next frame. The six mask and frame pictures
// are loaded on first use from the application's assets and kept; a missing one is a programming
// error that stops the program. Used on the composer's queue only, so the lazily loaded pictures
// need no lock.

#include <functional>
#include <optional>
#include <string_view>

#include "Bivista_Pro/engine/ImageOperations.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Bivista_Pro/engine/LayoutMode.h"
#include "platform/coreimage/CIImage.h"
#include "platform/uikit/UIColor.h"

namespace bivista {

// The window's size as a share of the small picture's width and height.
inline constexpr float kPipWindowScale = 0.35f;

// 40 and 20 times the main screen's scale, in pixels of the composed picture; computed once per
// process on first use.
double pipVerticalMargin();
double pipHorizontalMargin();

// The frame tint: black at 60 % opacity, made once on first use.
const uikit::UIColor& pipFrameTint();

// The share of each picture's height kept in its band: (first, second).
struct BandFractions {
    double first;
    double second;
};
BandFractions bandFractions(LayoutMode layout);

class LayoutComposition {
public:
    // Loads a named picture from the application's assets; a picture that cannot be loaded stops
    // the program.
    using AssetLoader = std::function<CIImage(std::string_view name)>;
    static CIImage loadMainBundleAsset(std::string_view name);

    explicit LayoutComposition(const LayoutManager& layoutManager, AssetLoader loader = &LayoutComposition::loadMainBundleAsset);

    // The back picture always comes first. With `sameAsBackOutside`, a picture-in-picture whose
    // main picture is the back one also tells where it differs from it: the window's extent (null
    // when there is no window); it is left alone otherwise.
    CIImage composeSideBySide(const CIImage& back, const CIImage& front);
    CIImage composePictureInPicture(const CIImage& back, const CIImage& front, std::optional<CGRect>* sameAsBackOutside = nullptr);

    // The mask and frame pictures, loaded on first read.
    const CIImage& roundSquareMask() { return lazy(m_roundSquareMask, "round-square-mask"); }
    const CIImage& roundSquareFrame() { return lazy(m_roundSquareFrame, "round-square-frame"); }
    const CIImage& roundRectMask() { return lazy(m_roundRectMask, "round-rect-mask"); }
    const CIImage& roundRectFrame() { return lazy(m_roundRectFrame, "round-rect-frame"); }
    const CIImage& circleMask() { return lazy(m_circleMask, "circle-mask"); }
    const CIImage& circleFrame() { return lazy(m_circleFrame, "circle-frame"); }

private:
    const CIImage& lazy(std::optional<CIImage>& field, std::string_view name);

    // The window's scaled mask and tinted, scaled frame for one layout and window width: made
    // again only when either changes, so a frame builds only the recipe of its own pictures.
    struct WindowArt {
        LayoutMode layout;
        double width;
        CIImage mask, frame;
    };
    const WindowArt& windowArt(LayoutMode layout, double width, const CIImage& mask, const CIImage& frame);

    const LayoutManager& m_layoutManager;
    AssetLoader m_loader;
    std::optional<WindowArt> m_windowArt;
    std::optional<CIImage> m_roundRectMask;
    std::optional<CIImage> m_roundRectFrame;
    std::optional<CIImage> m_roundSquareMask;
    std::optional<CIImage> m_roundSquareFrame;
    std::optional<CIImage> m_circleMask;
    std::optional<CIImage> m_circleFrame;
};

} // namespace bivista
