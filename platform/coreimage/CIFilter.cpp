/*
 * Turns filter names and keyed values into recipe nodes. CIFilter only stores values by key;
 * outputImage checks the name, reads the inputs with their defaults, and calls a function in
 * filters or a CIImage method that builds the node. Each builder makes a node with makeNode, sets
 * its parameters, and hands it to finish. finish derives constantKey from the kind, the inputs'
 * keys and a hash of the parameters, so a result gets a key only when every input has one. An
 * empty input gives an empty image rather than a node.
 */
#include "platform/coreimage/CIFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/coreimage/detail/Node.h"

namespace coreimage {

using namespace detail;

namespace {

// Every name here has a branch in outputImage; named accepts nothing else.
constexpr std::array<std::string_view, 8> kFilterNames {
    "CIConstantColorGenerator",
    "CIMultiplyCompositing",
    "CIAffineTransform",
    "CIHueAdjust",
    "CIPixellate",
    "CIHexagonalPixellate",
    "CIHighlightShadowAdjust",
    "CIColorMatrix",
};

// Folds each value's bit pattern into one key in order; keyOf gives +0 and −0 the same key.
std::uint64_t paramsKey(std::initializer_list<double> values)
{
    std::uint64_t key = 0;
    for (double v : values)
        key = mixKey(key, keyOf(v));
    return key;
}

CIImage finish(std::shared_ptr<Node> node, std::uint64_t parameters)
{
    // Stays empty when any input has no key, for example anything built on a pixel buffer, which
    // marks the result as not constant.
    node->constantKey = derivedKey(node->kind, node->inputs, parameters);
    return CIImage(NodePtr(std::move(node)));
}

CIImage multiplyCompositing(const CIImage& image, const CIImage& background)
{
    // Outside the overlap the product is zero, so the extent is the intersection; with no overlap
    // the result is an empty image.
    CGRect extent = image.extent().intersection(background.extent());
    if (extent.isEmpty())
        return {};
    auto node = makeNode(NodeKind::multiply, extent, {image.node(), background.node()});
    return finish(std::move(node), 0);
}

} // namespace

namespace filters {

CIImage lanczosScale(const CIImage& image, double scale, double aspectRatio)
{
    // The aspect ratio stretches x only.
    double sx = scale * aspectRatio, sy = scale;
    CGRect e = image.extent();
    // The negated comparisons also reject NaN scales; infinite scales fail the isfinite tests.
    if (e.isEmpty() || !(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return {};
    if (e.isInfinite())
        return image; // a constant colour scales to itself
    // Each edge is scaled and rounded on its own. For example, x from 0 to 1000 at sx 0.3333 gives
    // 0 and 333, so the width is 333.
    double x0 = std::round(e.minX() * sx), x1 = std::round(e.maxX() * sx);
    double y0 = std::round(e.minY() * sy), y1 = std::round(e.maxY() * sy);
    // Keeps at least one pixel: an extent from 0 to 1 at scale 0.4 rounds both edges to 0, and x1
    // is raised to 1.
    x1 = std::max(x1, x0 + 1);
    y1 = std::max(y1, y0 + 1);
    auto node = makeNode(NodeKind::lanczos, CGRect {x0, y0, x1 - x0, y1 - y0}, {image.node()});
    node->scaleX = sx;
    node->scaleY = sy;
    // The key holds the scales, not the rounded extent.
    return finish(std::move(node), paramsKey({sx, sy}));
}

CIImage blendWithMask(const CIImage& image, const CIImage& mask)
{
    CGRect extent = image.extent().intersection(mask.extent());
    if (extent.isEmpty())
        return {};
    auto node = makeNode(NodeKind::blendWithMask, extent, {image.node(), mask.node()});
    return finish(std::move(node), 0);
}

CIImage colorMatrix(const CIImage& image, const CIVector& r, const CIVector& g, const CIVector& b, const CIVector& a,
    const CIVector& bias)
{
    if (image.isEmpty())
        return {};
    auto node = makeNode(NodeKind::colorMatrix, image.extent(), {image.node()});
    // Rows go in the order r, g, b, a, bias, four floats each, stored row by row. Components a
    // vector lacks read as 0 through at().
    const CIVector* rows[] = {&r, &g, &b, &a, &bias};
    std::uint64_t key = 0;
    for (int row = 0; row < 5; ++row)
        for (int i = 0; i < 4; ++i) {
            node->matrix[row * 4 + i] = static_cast<float>(rows[row]->at(i));
            // The key is taken from the stored floats, so two doubles that round to the same float
            // give the same key.
            key = mixKey(key, keyOf(node->matrix[row * 4 + i]));
        }
    return finish(std::move(node), key);
}

CIImage hueAdjust(const CIImage& image, double angle)
{
    if (image.isEmpty())
        return {};
    auto node = makeNode(NodeKind::hueAdjust, image.extent(), {image.node()});
    node->angle = angle;
    return finish(std::move(node), paramsKey({angle}));
}

CIImage pixellate(const CIImage& image, CGPoint center, double scale, bool hexagonal)
{
    if (image.isEmpty())
        return {};
    auto node = makeNode(hexagonal ? NodeKind::hexagonalPixellate : NodeKind::pixellate, image.extent(), {image.node()});
    node->center = center;
    // A non-finite scale becomes 1, and anything below 1 is raised to 1; for example, 0.5 and NaN
    // both give 1. The key uses the stored scale.
    node->scale = std::max(1.0, std::isfinite(scale) ? scale : 1.0);
    return finish(std::move(node), paramsKey({center.x, center.y, node->scale}));
}

CIImage highlightShadowAdjust(const CIImage& image, double highlight, double shadow)
{
    if (image.isEmpty())
        return {};
    auto node = makeNode(NodeKind::highlightShadow, image.extent(), {image.node()});
    // Keys come from the clamped amounts, so a highlight of 3 keys the same as 1.
    node->highlight = std::clamp(highlight, 0.0, 1.0);
    node->shadow = std::clamp(shadow, -1.0, 1.0);
    return finish(std::move(node), paramsKey({node->highlight, node->shadow}));
}

} // namespace filters

std::shared_ptr<CIFilter> CIFilter::named(std::string_view name)
{
    if (std::find(kFilterNames.begin(), kFilterNames.end(), name) == kFilterNames.end())
        return nullptr;
    // The constructor is private, so make_shared cannot reach it; plain new can, because this is a
    // member.
    return std::shared_ptr<CIFilter>(new CIFilter(std::string(name)));
}

void CIFilter::setValue(CIFilterValue value, std::string_view key)
{
    // Replaces any earlier value under the key; the value's kind is checked only in outputImage.
    m_values.insert_or_assign(std::string(key), std::move(value));
}

std::optional<CIImage> CIFilter::image(std::string_view key) const
{
    // The transparent comparator finds by string_view without building a string.
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (auto* img = std::get_if<CIImage>(&it->second))
        return *img;
    return std::nullopt;
}

std::optional<double> CIFilter::number(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (auto* d = std::get_if<double>(&it->second))
        return *d;
    return std::nullopt;
}

std::optional<CIImage> CIFilter::outputImage() const
{
    // A missing key and a value of another kind both give the fallback.
    auto vector = [&](const char* key, CIVector fallback) {
        if (auto it = m_values.find(key); it != m_values.end())
            if (auto* v = std::get_if<CIVector>(&it->second))
                return *v;
        return fallback;
    };
    // True only when the key is present with another alternative; a missing key is not a wrong
    // kind. The null pointer argument only carries the type to test.
    auto hasWrongKind = [&](const char* key, auto* sample) {
        auto it = m_values.find(key);
        return it != m_values.end() && !std::holds_alternative<std::remove_pointer_t<decltype(sample)>>(it->second);
    };

    // The one filter with no inputImage, so it is handled before the input check.
    if (m_name == "CIConstantColorGenerator") {
        auto it = m_values.find(kCIInputColorKey);
        if (it == m_values.end())
            return std::nullopt;
        if (auto* color = std::get_if<CIColor>(&it->second))
            return CIImage(*color);
        return std::nullopt;
    }

    auto input = image(kCIInputImageKey);
    if (!input)
        return std::nullopt;

    if (m_name == "CIAffineTransform") {
        auto it = m_values.find(kCIInputTransformKey);
        // With no transform the input passes through unchanged; a value of another kind gives
        // nothing.
        if (it == m_values.end())
            return *input;
        if (auto* t = std::get_if<CGAffineTransform>(&it->second))
            return input->transformed(*t);
        return std::nullopt;
    }
    if (m_name == "CIMultiplyCompositing") {
        auto background = image(kCIInputBackgroundImageKey);
        if (!background)
            return std::nullopt;
        return multiplyCompositing(*input, *background);
    }
    if (m_name == "CIColorMatrix") {
        return filters::colorMatrix(*input, vector("inputRVector", {1, 0, 0, 0}), vector("inputGVector", {0, 1, 0, 0}),
            vector("inputBVector", {0, 0, 1, 0}), vector("inputAVector", {0, 0, 0, 1}), vector("inputBiasVector", {0, 0, 0, 0}));
    }
    if (m_name == "CIHueAdjust") {
        if (hasWrongKind(kCIInputAngleKey, (double*)nullptr))
            return std::nullopt;
        return filters::hueAdjust(*input, number(kCIInputAngleKey).value_or(0));
    }
    if (m_name == "CIPixellate" || m_name == "CIHexagonalPixellate") {
        if (hasWrongKind(kCIInputScaleKey, (double*)nullptr) || hasWrongKind(kCIInputCenterKey, (CIVector*)nullptr))
            return std::nullopt;
        // A centre with fewer than two numbers reads the missing ones as 0 through at().
        CIVector center = vector(kCIInputCenterKey, {150, 150});
        return filters::pixellate(*input, {center.at(0), center.at(1)}, number(kCIInputScaleKey).value_or(8),
            m_name == "CIHexagonalPixellate");
    }
    if (m_name == "CIHighlightShadowAdjust") {
        if (hasWrongKind("inputHighlightAmount", (double*)nullptr) || hasWrongKind("inputShadowAmount", (double*)nullptr))
            return std::nullopt;
        return filters::highlightShadowAdjust(*input, number("inputHighlightAmount").value_or(1), number("inputShadowAmount").value_or(0));
    }
    // Reached only by a name without a branch above.
    return std::nullopt;
}

} // namespace coreimage
