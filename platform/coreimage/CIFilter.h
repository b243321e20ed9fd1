#pragma once
// Named image filters, made by name and configured by key, as the system uses them:
//
//   auto filter = CIFilter::named("CIHueAdjust");
//   filter->setValue(image, kCIInputImageKey);
//   filter->setValue(0.35, kCIInputAngleKey);
//   std::optional<CIImage> out = filter->outputImage();
//
// `named` gives nothing for a name this platform does not have; `outputImage` gives nothing while
// a required input is missing or of the wrong kind. Each filter's extent and pixel rule is stated
// below; all work on premultiplied colour.
//
// "CIAffineTransform" (inputImage, inputTransform): CIImage::transformed.
// "CIConstantColorGenerator" (inputColor): the colour everywhere; infinite extent.
// "CIMultiplyCompositing" (inputImage, inputBackgroundImage): the component-wise product of the two
//   premultiplied colours, alpha included. Extent: the intersection (outside it the product is 0).
// "CIColorMatrix" (inputImage, inputRVector, inputGVector, inputBVector, inputAVector, inputBiasVector):
//   on straight colour, each output component = its vector · (r, g, b, a) + the bias's component;
//   the defaults are the identity. Extent: the input's.
// "CIHueAdjust" (inputImage, inputAngle = 0): rotates the hue by the angle (radians) about the grey
//   axis (the YIQ rotation). Extent: the input's.
// "CIPixellate" (inputImage, inputCenter = (150, 150), inputScale = 8): each square cell of side
//   `scale`, aligned on the centre, takes the colour of the input at the cell's centre. Extent: the
//   input's.
// "CIHexagonalPixellate" (same keys): the same with hexagonal cells of width `scale` (the nearest
//   centre of a hexagonal lattice). Extent: the input's.
// "CIHighlightShadowAdjust" (inputImage, inputHighlightAmount = 1, inputShadowAmount = 0): with L
//   the Rec. 709 luminance of the straight colour, L' = L + shadow·L·(1 − L)² − (1 − highlight)·L²·(1 − L),
//   clamped to 0…1, and the colour scaled by L'/L; amounts 1 and 0 leave the image unchanged.
//   Extent: the input's.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/coreimage/CGGeometry.h"
#include "platform/coreimage/CIImage.h"

namespace coreimage {

inline constexpr const char* kCIInputImageKey = "inputImage";
inline constexpr const char* kCIInputBackgroundImageKey = "inputBackgroundImage";
inline constexpr const char* kCIInputScaleKey = "inputScale";
inline constexpr const char* kCIInputColorKey = "inputColor";
inline constexpr const char* kCIInputTransformKey = "inputTransform";
inline constexpr const char* kCIInputAngleKey = "inputAngle";
inline constexpr const char* kCIInputCenterKey = "inputCenter";

// A vector of numbers (a point, a colour-matrix row).
struct CIVector {
    std::vector<double> values;
    CIVector() = default;
    CIVector(std::initializer_list<double> v) : values(v) {}
    double at(std::size_t i, double fallback = 0) const { return i < values.size() ? values[i] : fallback; }
    bool operator==(const CIVector&) const = default;
};

using CIFilterValue = std::variant<CIImage, double, CIVector, CIColor, CGAffineTransform>;

class CIFilter {
public:
    static std::shared_ptr<CIFilter> named(std::string_view name);

    const std::string& name() const { return m_name; }
    void setValue(CIFilterValue value, std::string_view key);

    std::optional<CIImage> outputImage() const;

private:
    explicit CIFilter(std::string name) : m_name(std::move(name)) {}
    std::optional<CIImage> image(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;

    std::string m_name;
    std::map<std::string, CIFilterValue, std::less<>> m_values;
};

// The filters as plain functions, for the renderer's own use and for tests. The two that every
// composed frame runs are called only this way, so a frame makes no filter objects:
//   lanczosScale scales by (scale·aspectRatio, scale) with a Lanczos-3 filter, edges clamped.
//     Extent: the scaled extent with each edge rounded to the nearest whole pixel (at least one
//     pixel wide and high). A picture that is not constant (built on a pixel buffer) reduced to
//     half or less on both axes is filtered from the means of its 2 × 2 blocks at twice the scale:
//     within one code value of the direct filter where the picture is smooth, for a quarter of the
//     work.
//   blendWithMask: m = the mask's green channel; result = image·m, clear elsewhere. Extent:
//     image ∩ mask.
namespace filters {
CIImage lanczosScale(const CIImage& image, double scale, double aspectRatio = 1);
CIImage blendWithMask(const CIImage& image, const CIImage& mask);
CIImage colorMatrix(const CIImage& image, const CIVector& r, const CIVector& g, const CIVector& b, const CIVector& a,
    const CIVector& bias);
CIImage hueAdjust(const CIImage& image, double angle);
CIImage pixellate(const CIImage& image, CGPoint center, double scale, bool hexagonal);
} // namespace filters

} // namespace coreimage
