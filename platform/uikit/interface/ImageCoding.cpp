/*
 * Wraps Qt's image readers and writers. All decoding goes through read, which checks the size in
 * the header against the side and pixel limits before decoding anything. It can also ask the
 * reader to scale while it decodes, and it applies the orientation the file records. imageWithData
 * and thumbnailWithData differ only in the target size and the scale they give. jpegData converts
 * the picture to an opaque 32-bit form and writes the JPEG into memory.
 */
#include "platform/uikit/interface/ImageCoding.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

namespace {

constexpr int kMaxSide = 16384;
// 2^26 pixels is the 64-megapixel limit. A 16384×16384 picture passes the side check but fails
// this one.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;

// Reads the picture, at `scaledTo` pixels when given; checks the claimed size before decoding.
QImage read(const std::vector<std::uint8_t>& data, std::optional<int> maxPixelSize)
{
    if (data.empty())
        return {};
    // fromRawData wraps the vector's bytes without copying them; the data outlives the reader
    // because both belong to this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The picture comes out in the orientation the file records.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSide || size.height() > kMaxSide
        || std::int64_t{size.width()} * size.height() > kMaxPixels)
        return {};
    if (maxPixelSize && std::max(size.width(), size.height()) > *maxPixelSize) {
        // For example, a 4000×3000 picture with a limit of 1000 gives a ratio of 0.25 and is
        // decoded at 1000×750. Each side is at least 1, so a very thin picture never scales to
        // zero.
        const double ratio = double(*maxPixelSize) / std::max(size.width(), size.height());
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * ratio))), std::max(1, int(std::lround(size.height() * ratio)))));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace

UIImagePtr imageWithData(const std::vector<std::uint8_t>& data, double scale)
{
    const QImage image = read(data, std::nullopt);
    if (image.isNull())
        return nullptr;
    // A scale of zero or less is treated as 1.
    return detail::uiImage(image, scale > 0 ? scale : 1);
}

std::optional<std::vector<std::uint8_t>> jpegData(const UIImage& image, double compressionQuality)
{
    QImage picture = detail::qImage(image).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Maps quality from 0 to 1 onto Qt's 0 to 100, so 0.8 becomes 80; out-of-range values are
    // clamped first.
    writer.setQuality(static_cast<int>(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100)));
    if (!writer.write(picture))
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

UIImagePtr thumbnailWithData(const std::vector<std::uint8_t>& data, int maxPixelSize)
{
    // A size of zero or less gives nothing, without reading the data at all.
    if (maxPixelSize <= 0)
        return nullptr;
    const QImage image = read(data, maxPixelSize);
    if (image.isNull())
        return nullptr;
    return detail::uiImage(image, 1);
}

} // namespace uikit
