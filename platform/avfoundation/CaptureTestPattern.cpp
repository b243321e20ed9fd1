#include "platform/avfoundation/CaptureTestPattern.h"

#include "platform/corevideo/StreamingCopy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace avfoundation {

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;

// Muted colours, so the red and blue markers and the white digits stand out.
constexpr std::array<std::uint32_t, 8> kPalette{
    0xFF3A5F7D, 0xFF6B8E23, 0xFF8B5A2B, 0xFF4B4B8F, 0xFF2F7F6F, 0xFF7F3F5F, 0xFF5F6F2F, 0xFF404850,
};

// A sensor rectangle [x0, x1) × [y0, y1) as delivered pixels, clipped to the sensor.
struct OutputRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint32_t color = 0;
};

std::optional<OutputRect> outputRect(const PictureTransform& t, int x0, int y0, int x1, int y1, std::uint32_t color)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, t.sensorWidth);
    y1 = std::min(y1, t.sensorHeight);
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    int ax = 0, ay = 0, bx = 0, by = 0;
    t.map(x0, y0, ax, ay);
    t.map(x1 - 1, y1 - 1, bx, by);
    return OutputRect {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1, color};
}

void fillRect(corevideo::CVPixelBuffer& buffer, const PictureTransform& t, int x0, int y0, int x1, int y1, std::uint32_t color)
{
    auto r = outputRect(t, x0, y0, x1, y1, color);
    if (!r)
        return;
    for (int y = r->y0; y < r->y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.row(y));
        std::fill(row + r->x0, row + r->x1, color);
    }
}

// Rectangles that tile the picture (the moving blocks), drawn band by band: every delivered row
// of a band is the same, so the row is put together once in a scratch row and copied to the
// band's rows with stores that bypass the cache. The picture goes to other threads, and drawing
// it so costs a fraction of filling every pixel (the camera's share of a recording's time on a
// small machine). Pixels that no rectangle covers are black.
void fillTiles(corevideo::CVPixelBuffer& buffer, const std::vector<OutputRect>& tiles)
{
    const int width = buffer.width(), height = buffer.height();
    std::vector<int> edges {0, height};
    for (const auto& tile : tiles) {
        edges.push_back(std::clamp(tile.y0, 0, height));
        edges.push_back(std::clamp(tile.y1, 0, height));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::uint32_t> scratch(static_cast<std::size_t>(width));
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        const int top = edges[band], bottom = edges[band + 1];
        std::fill(scratch.begin(), scratch.end(), kBlack);
        for (const auto& tile : tiles) {
            if (tile.y0 > top || tile.y1 <= top)
                continue;
            int x0 = std::clamp(tile.x0, 0, width), x1 = std::clamp(tile.x1, 0, width);
            std::fill(scratch.begin() + x0, scratch.begin() + x1, tile.color);
        }
        for (int y = top; y < bottom; ++y)
            corevideo::streamingCopy(buffer.row(y), scratch.data(), static_cast<std::size_t>(width) * 4);
    }
}

// Seven segments: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
constexpr std::array<std::uint8_t, 10> kSegments{
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110, 0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};

// The digits stand upright in the world that the phone films held upright. Its sensor lies a
// quarter turn from that world, so the sensor sees them lying on their side, and the portrait
// connection turns them back: they read upright in a portrait movie, as a real camera's would.
// Upright coordinates (ux, uy) run across (sensorHeight pixels) and down (sensorWidth pixels)
// that world; upright pixel (ux, uy) is sensor pixel (uy, sensorHeight - 1 - ux).
void fillUprightRect(corevideo::CVPixelBuffer& buffer, const PictureTransform& t, int x0, int y0, int x1, int y1, std::uint32_t color)
{
    fillRect(buffer, t, y0, t.sensorHeight - x1, y1, t.sensorHeight - x0, color);
}

// One digit of seven segments in upright coordinates, its top-left corner at (x, y).
void drawDigit(corevideo::CVPixelBuffer& buffer, const PictureTransform& t, int x, int y, int w, int h, int digit)
{
    int s = std::max(2, h / 8);
    int mid = y + h / 2 - s / 2;
    auto bits = kSegments[static_cast<std::size_t>(digit)];
    auto on = [&](int i) { return (bits >> i) & 1; };
    auto fill = [&](int x0, int y0, int x1, int y1) { fillUprightRect(buffer, t, x0, y0, x1, y1, kWhite); };
    if (on(0)) fill(x, y, x + w, y + s);
    if (on(1)) fill(x + w - s, y, x + w, y + h / 2);
    if (on(2)) fill(x + w - s, y + h / 2, x + w, y + h);
    if (on(3)) fill(x, y + h - s, x + w, y + h);
    if (on(4)) fill(x, y + h / 2, x + s, y + h);
    if (on(5)) fill(x, y, x + s, y + h / 2);
    if (on(6)) fill(x, mid, x + w, mid + s);
}

std::array<std::uint8_t, 6> codeBytes(std::uint32_t frameNumber, int cameraIndex)
{
    std::array<std::uint8_t, 6> b{
        static_cast<std::uint8_t>(frameNumber >> 24), static_cast<std::uint8_t>(frameNumber >> 16),
        static_cast<std::uint8_t>(frameNumber >> 8), static_cast<std::uint8_t>(frameNumber),
        static_cast<std::uint8_t>(cameraIndex), 0};
    b[5] = b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4];
    return b;
}

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

constexpr std::uint32_t kFrame = 0xFFB4B4B4;

// Half way to white in every channel: what a torch does to a near scene.
std::uint32_t lit(std::uint32_t color)
{
    std::uint32_t result = color & 0xFF000000;
    for (int shift : {0, 8, 16}) {
        int v = channel(color, shift);
        result |= static_cast<std::uint32_t>(v + (255 - v) / 2) << shift;
    }
    return result;
}

// Scene coordinates to sensor coordinates under a zoom: the centre stays where it is and
// everything else moves away from it by the factor. Edges are floored, so neighbouring blocks
// meet without a gap.
struct ZoomMap {
    double cx;
    double cy;
    double zoom;
    int x(double sceneX) const { return static_cast<int>(std::floor(cx + (sceneX - cx) * zoom)); }
    int y(double sceneY) const { return static_cast<int>(std::floor(cy + (sceneY - cy) * zoom)); }
    // The part of the scene in view.
    double sceneX0() const { return cx - cx / zoom; }
    double sceneX1(int width) const { return cx + (width - cx) / zoom; }
    double sceneY0() const { return cy - cy / zoom; }
    double sceneY1(int height) const { return cy + (height - cy) / zoom; }
};

} // namespace

int PictureTransform::outputWidth() const
{
    bool quarter = orientation == AVCaptureVideoOrientation::portrait || orientation == AVCaptureVideoOrientation::portraitUpsideDown;
    return quarter ? sensorHeight : sensorWidth;
}

int PictureTransform::outputHeight() const
{
    bool quarter = orientation == AVCaptureVideoOrientation::portrait || orientation == AVCaptureVideoOrientation::portraitUpsideDown;
    return quarter ? sensorWidth : sensorHeight;
}

void PictureTransform::map(int x, int y, int& outX, int& outY) const
{
    outX = x;
    outY = y;
    switch (orientation) {
    case AVCaptureVideoOrientation::landscapeRight: break;
    case AVCaptureVideoOrientation::portrait: outX = sensorHeight - 1 - y; outY = x; break;
    case AVCaptureVideoOrientation::landscapeLeft: outX = sensorWidth - 1 - x; outY = sensorHeight - 1 - y; break;
    case AVCaptureVideoOrientation::portraitUpsideDown: outX = y; outY = sensorWidth - 1 - x; break;
    }
    if (mirrored)
        outX = outputWidth() - 1 - outX;
}

namespace {

// Draws the code row alone.
void renderFrameCode(corevideo::CVPixelBuffer& buffer, const PictureTransform& t, std::uint32_t frameNumber, int cameraIndex)
{
    auto cell = [&](int index, std::uint32_t color) {
        fillRect(buffer, t, index * kCodeCellSize, 0, (index + 1) * kCodeCellSize, 1, color);
    };
    cell(0, kRed);
    cell(1, kRed);
    auto bytes = codeBytes(frameNumber, cameraIndex);
    int index = 2;
    // Frame number (4 bytes), camera (1 byte), check byte (1 byte): 48 bits.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int bit = 7; bit >= 0; --bit)
            cell(index++, (bytes[i] >> bit) & 1 ? kWhite : kBlack);
    cell(index++, kBlue);
    cell(index, kBlue);
}

} // namespace

void renderSyntheticFrame(corevideo::CVPixelBuffer& buffer, const PictureTransform& t, const SyntheticFrame& frame)
{
    const double zoom = std::max(1.0, frame.zoomFactor); // also turns NaN into 1
    const ZoomMap scene{t.sensorWidth / 2.0, t.sensorHeight / 2.0, zoom};
    auto paint = [&](double x0, double y0, double x1, double y1, std::uint32_t color) {
        fillRect(buffer, t, scene.x(x0), scene.y(y0), scene.x(x1), scene.y(y1), frame.torchOn ? lit(color) : color);
    };

    int block = std::max(8, t.sensorHeight / 9);
    int speed = 3 + 4 * (frame.cameraIndex % 4);
    long long shiftX = static_cast<long long>(frame.frameNumber) * speed;
    long long shiftY = static_cast<long long>(frame.frameNumber) * (1 + frame.cameraIndex % 3);
    if (!frame.stabilized) {
        // Hand shake: a few pixels each way, the same for the same frame.
        std::uint32_t h = frame.frameNumber * 2654435761u;
        shiftX += static_cast<int>((h >> 24) % 9) - 4;
        shiftY += static_cast<int>((h >> 16) % 9) - 4;
    }
    shiftX = std::max(0LL, shiftX + 4);
    shiftY = std::max(0LL, shiftY + 4);
    int ox = static_cast<int>(shiftX % block), oy = static_cast<int>(shiftY % block);
    long long col0 = shiftX / block, row0 = shiftY / block;
    // Only the blocks of the part of the scene the zoom leaves in view.
    auto first = [&](double visible, int offset) { return static_cast<int>(std::floor((visible + offset) / block)); };
    int rFirst = first(scene.sceneY0(), oy), rLast = first(scene.sceneY1(t.sensorHeight), oy);
    int cFirst = first(scene.sceneX0(), ox), cLast = first(scene.sceneX1(t.sensorWidth), ox);
    std::vector<OutputRect> tiles;
    for (int r = rFirst; r <= rLast; ++r) {
        for (int c = cFirst; c <= cLast; ++c) {
            auto index = static_cast<std::size_t>((col0 + c) * 3 + (row0 + r) * 5 + frame.cameraIndex * 7) % kPalette.size();
            double x = -ox + c * block, y = -oy + r * block;
            auto color = frame.torchOn ? lit(kPalette[index]) : kPalette[index];
            if (auto tile = outputRect(t, scene.x(x), scene.y(y), scene.x(x + block), scene.y(y + block), color))
                tiles.push_back(*tile);
        }
    }
    fillTiles(buffer, tiles);
    // A square that stays put while the blocks move, half the picture's height across.
    double half = t.sensorHeight / 4.0, line = std::max(2, t.sensorHeight / 90);
    double left = scene.cx - half, top = scene.cy - half, right = scene.cx + half, bottom = scene.cy + half;
    paint(left, top, right, top + line, kFrame);
    paint(left, bottom - line, right, bottom, kFrame);
    paint(left, top, left + line, bottom, kFrame);
    paint(right - line, top, right, bottom, kFrame);

    // Centred in the upright world, which is sensorHeight wide and sensorWidth high.
    auto digits = std::to_string(frame.frameNumber);
    int h = t.sensorHeight / 4, w = h / 2, gap = w / 3;
    int total = static_cast<int>(digits.size()) * (w + gap) - gap;
    int x = (t.sensorHeight - total) / 2, y = (t.sensorWidth - h) / 2;
    for (char d : digits) {
        drawDigit(buffer, t, x, y, w, h, d - '0');
        x += w + gap;
    }
    renderFrameCode(buffer, t, frame.frameNumber, frame.cameraIndex);
    corevideo::streamingFence();
}

void transformPicture(const corevideo::CVPixelBuffer& sensor, corevideo::CVPixelBuffer& buffer, const PictureTransform& t)
{
    if (t.orientation == AVCaptureVideoOrientation::landscapeRight && !t.mirrored) {
        for (int y = 0; y < t.sensorHeight; ++y)
            std::memcpy(buffer.row(y), sensor.row(y), static_cast<std::size_t>(t.sensorWidth) * 4);
        return;
    }
    for (int y = 0; y < t.sensorHeight; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(sensor.row(y));
        for (int x = 0; x < t.sensorWidth; ++x) {
            int ox = 0, oy = 0;
            t.map(x, y, ox, oy);
            reinterpret_cast<std::uint32_t*>(buffer.row(oy))[ox] = in[x];
        }
    }
}

std::optional<FrameCode> readFrameCode(const corevideo::CVPixelBuffer& buffer)
{
    int w = buffer.width(), h = buffer.height();
    struct Line {
        int x, y, dx, dy, length;
    };
    const Line lines[] = {
        {0, 0, 1, 0, w}, {0, 0, 0, 1, h},                  // from the top-left corner
        {w - 1, 0, -1, 0, w}, {w - 1, 0, 0, 1, h},         // top-right
        {0, h - 1, 1, 0, w}, {0, h - 1, 0, -1, h},         // bottom-left
        {w - 1, h - 1, -1, 0, w}, {w - 1, h - 1, 0, -1, h}, // bottom-right
    };
    for (const auto& line : lines) {
        if (line.length < kCodeCells * kCodeCellSize)
            continue;
        auto pixel = [&](int cell) {
            int i = cell * kCodeCellSize + kCodeCellSize / 2;
            int x = line.x + line.dx * i, y = line.y + line.dy * i;
            return reinterpret_cast<const std::uint32_t*>(buffer.row(y))[x];
        };
        auto isRed = [](std::uint32_t p) { return channel(p, 16) > 200 && channel(p, 8) < 60 && channel(p, 0) < 60; };
        auto isBlue = [](std::uint32_t p) { return channel(p, 0) > 200 && channel(p, 8) < 60 && channel(p, 16) < 60; };
        if (!isRed(pixel(0)) || !isRed(pixel(1)) || !isBlue(pixel(kCodeCells - 2)) || !isBlue(pixel(kCodeCells - 1)))
            continue;
        std::array<std::uint8_t, 6> bytes{};
        bool ok = true;
        for (int bit = 0; bit < 48 && ok; ++bit) {
            auto p = pixel(2 + bit);
            int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
            bool one = r > 200 && g > 200 && b > 200, zero = r < 60 && g < 60 && b < 60;
            ok = one || zero;
            if (one)
                bytes[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1 << (7 - bit % 8));
        }
        if (!ok || (bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3] ^ bytes[4]) != bytes[5])
            continue;
        FrameCode code;
        code.frameNumber = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
        code.cameraIndex = bytes[4];
        code.startX = line.x;
        code.startY = line.y;
        code.stepX = line.dx;
        code.stepY = line.dy;
        return code;
    }
    return std::nullopt;
}

} // namespace avfoundation
