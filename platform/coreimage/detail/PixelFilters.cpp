/*
 * Runs the per-pixel colour filters and the pixellations over rasters that are already fetched,
 * writing each output pixel once. applyPixelFilter builds any hue matrix once, before its loop,
 * and then walks `dst` row by row, reading the pixel at the same place in `in` (and in `other` for
 * multiply). Multiply works on the premultiplied bytes directly. The other filters unpremultiply,
 * swap BGRA to RGBA so matrix rows mean r, g, b, a, apply their formula, swap back and
 * premultiply. pixellate maps each output pixel to its cell's centre, on a square grid or a
 * hexagonal lattice, and copies the one input pixel there.
 */
#include "platform/coreimage/detail/PixelFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace coreimage::detail {

namespace {

// Straight colour of a premultiplied pixel, 0…1 (BGRA order kept).
void unpremultiply(const std::uint8_t* p, float out[4])
{
    // A zero alpha gives black, not a division by zero; the min keeps a byte above its alpha from
    // giving a colour over 1.
    float a = p[3] / 255.f;
    for (int i = 0; i < 3; ++i)
        out[i] = a > 0 ? std::min(1.f, p[i] / 255.f / a) : 0.f;
    out[3] = a;
}

void premultiply(const float in[4], std::uint8_t* p)
{
    // Alpha is clamped before it scales the colour, so a matrix that pushes alpha past 1 cannot
    // push colour bytes past 255; clampByte rounds to nearest.
    float a = std::clamp(in[3], 0.f, 1.f);
    for (int i = 0; i < 3; ++i)
        p[i] = clampByte(std::clamp(in[i], 0.f, 1.f) * a * 255.f);
    p[3] = clampByte(a * 255.f);
}

} // namespace

void applyPixelFilter(const Node& node, const ConstRaster& in, const ConstRaster& other, const Raster& dst)
{
    // Hue rotation about the grey axis in YIQ.
    float hue[9] {};
    if (node.kind == NodeKind::hueAdjust) {
        float c = std::cos(float(node.angle)), s = std::sin(float(node.angle));
        // rgb → yiq, rotate i/q, yiq → rgb, folded into one matrix (rows r, g, b over r, g, b).
        const float toYiq[9] = {0.299f, 0.587f, 0.114f, 0.596f, -0.274f, -0.322f, 0.211f, -0.523f, 0.312f};
        const float toRgb[9] = {1.f, 0.956f, 0.621f, 1.f, -0.272f, -0.647f, 1.f, -1.106f, 1.703f};
        // The sign makes a positive angle turn red towards green, as a hue wheel goes.
        const float rot[9] = {1, 0, 0, 0, c, s, 0, -s, c};
        float tmp[9] {};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    tmp[i * 3 + j] += rot[i * 3 + k] * toYiq[k * 3 + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    hue[i * 3 + j] += toRgb[i * 3 + k] * tmp[k * 3 + j];
    }

    // Byte stores may alias anything, so the node's fields are read once, here, not per pixel.
    const NodeKind kind = node.kind;
    // The first 16 values are a 4×4 matrix in rows over r, g, b, a; the last 4 are offsets added
    // per row.
    const std::array<float, 20> matrix = node.matrix;
    const float sh = float(node.shadow), hi = float(node.highlight);
    for (int r = 0; r < dst.height; ++r) {
        const std::uint8_t* ip = in.data + r * in.stride;
        std::uint8_t* op = dst.data + r * dst.stride;
        for (int c = 0; c < dst.width; ++c) {
            const std::uint8_t* p = ip + 4 * c;
            std::uint8_t* o = op + 4 * c;
            if (kind == NodeKind::multiply) {
                const std::uint8_t* q = other.data + r * other.stride + 4 * c;
                // Rounds the product of two bytes: 255·255 gives (65025+127)/255 = 255, and
                // 128·128 gives 16511/255 = 64. Both inputs are premultiplied, so the product is
                // too.
                for (int i = 0; i < 4; ++i)
                    o[i] = static_cast<std::uint8_t>((p[i] * q[i] + 127) / 255);
                continue;
            }
            float bgra[4];
            unpremultiply(p, bgra);
            float rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
            float res[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
            if (kind == NodeKind::colorMatrix) {
                for (int row = 0; row < 4; ++row) {
                    float v = matrix[16 + row];
                    for (int k = 0; k < 4; ++k)
                        v += matrix[row * 4 + k] * rgba[k];
                    res[row] = v;
                }
            } else if (kind == NodeKind::hueAdjust) {
                // Only the three colour rows change; res[3] keeps the alpha.
                for (int row = 0; row < 3; ++row)
                    res[row] = hue[row * 3] * rgba[0] + hue[row * 3 + 1] * rgba[1] + hue[row * 3 + 2] * rgba[2];
            } else { // highlightShadow
                float l = 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
                // The shadow term sh·l(1−l)² lifts dark values and (1−hi)·l²(1−l) lowers bright
                // ones; both vanish at 0 and 1. For l = 0.5, sh = 1, hi = 1 the result is 0.625.
                float adjusted = std::clamp(l + sh * l * (1 - l) * (1 - l) - (1 - hi) * l * l * (1 - l), 0.f, 1.f);
                // Scaling all three channels by one ratio changes brightness but keeps the hue;
                // black stays black.
                float k = l > 0 ? adjusted / l : 1.f;
                for (int i = 0; i < 3; ++i)
                    res[i] = rgba[i] * k;
            }
            float outBgra[4] = {res[2], res[1], res[0], res[3]};
            premultiply(outBgra, o);
        }
    }
}

void pixellate(const Node& node, const ConstRaster& in, const IRect& needed, const IRect& region, const Raster& dst)
{
    const double s = node.scale;
    const bool hex = node.kind == NodeKind::hexagonalPixellate;
    // Rows of a hexagonal lattice with cell width s lie s·√3/2 apart.
    const double rowHeight = s * std::sqrt(3.0) / 2;
    for (int r = 0; r < region.h; ++r) {
        // Output row 0 is the region's top, its largest y.
        int y = region.y + region.h - 1 - r;
        std::uint8_t* op = dst.data + r * dst.stride;
        for (int c = 0; c < region.w; ++c) {
            double px = region.x + c + 0.5, py = y + 0.5;
            double cx, cy;
            if (!hex) {
                // Cells are aligned on node.center. With s = 10, a centre x of 0 and px = 23.5,
                // floor(2.35) = 2, so cx = 25.
                cx = node.center.x + (std::floor((px - node.center.x) / s) + 0.5) * s;
                cy = node.center.y + (std::floor((py - node.center.y) / s) + 0.5) * s;
            } else {
                // The nearest centre of a lattice of rows `rowHeight` apart, every other row shifted
                // by half a cell: check the two nearest rows.
                double best = 1e300;
                cx = px;
                cy = py;
                double rowIndex = std::floor((py - node.center.y) / rowHeight);
                for (double ri : {rowIndex, rowIndex + 1}) {
                    double rowY = node.center.y + ri * rowHeight;
                    // The fabs makes negative odd rows shift by half a cell as well, so the
                    // alternation holds on both sides of the centre.
                    double shift = std::fmod(std::fabs(ri), 2.0) == 1 ? s / 2 : 0;
                    double colX = node.center.x + shift + std::round((px - node.center.x - shift) / s) * s;
                    double d = (colX - px) * (colX - px) + (rowY - py) * (rowY - py);
                    if (d < best) {
                        best = d;
                        cx = colX;
                        cy = rowY;
                    }
                }
            }
            // A centre outside `needed` reads the nearest edge pixel.
            int sx = std::clamp(int(std::floor(cx)), needed.x, needed.x + needed.w - 1);
            int sy = std::clamp(int(std::floor(cy)), needed.y, needed.y + needed.h - 1);
            // Flips the row index because `in`'s first row is the top of `needed`.
            std::memcpy(op + 4 * c, in.data + (needed.y + needed.h - 1 - sy) * in.stride + (sx - needed.x) * 4, 4);
        }
    }
}

} // namespace coreimage::detail
