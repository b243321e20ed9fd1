/*
 * Builds a GPS-only EXIF block with libexif and splices it into a PNG chunk stream. GpsWriter
 * collects entries in the GPS IFD of one little-endian ExifData, and save() returns the TIFF bytes
 * without the "Exif\0\0" prefix. gpsExif fills such a writer from a CLLocation. pngWithExif walks
 * and checks every chunk, CRC included, before it copies the stream with a fresh "eXIf" chunk
 * after IHDR. The local crc32 serves both the check and the new chunk.
 */
#include "platform/photos/PhotoExif.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "platform/photos/PHPhotosError.h"

namespace photos {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The prefix that save() strips from libexif's output when present.
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The CRC of PNG chunks (ISO 3309, as zlib's crc32); written here so the module needs no zlib of
// its own.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0)
{
    // Built once, on the first call; the initialisation of a function-local static is thread-safe.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverting before and after makes the default crc of 0 give the plain CRC of the bytes.
    crc = ~crc;
    for (auto b : bytes)
        crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// The caller must ensure four readable bytes at `p`.
std::uint32_t readBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

struct ExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Every entry goes into the GPS IFD; the byte order set here must match the one addRationals
// writes with.
class GpsWriter {
public:
    GpsWriter() : m_data(exif_data_new())
    {
        exif_data_set_byte_order(m_data.get(), EXIF_BYTE_ORDER_INTEL);
        // The library would otherwise add the mandatory tags of a camera JPEG to IFD 0.
        exif_data_unset_option(m_data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    }

    // Returns the entry's data buffer; the IFD holds its own reference to the entry, so the
    // pointer stays valid while m_data lives, after the local references are dropped.
    std::uint8_t* add(int tag, ExifFormat format, unsigned long components)
    {
        ExifMem* mem = exif_mem_new_default();
        ExifEntry* entry = exif_entry_new_mem(mem);
        auto size = exif_format_get_size(format) * components;
        entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
        entry->size = size;
        entry->tag = static_cast<ExifTag>(tag);
        entry->components = components;
        entry->format = format;
        exif_content_add_entry(m_data->ifd[EXIF_IFD_GPS], entry);
        auto* data = entry->data;
        exif_entry_unref(entry);
        exif_mem_unref(mem);
        return data;
    }

    void addText(int tag, const std::string& text)
    {
        // The ASCII count includes the terminating NUL.
        auto* p = add(tag, EXIF_FORMAT_ASCII, text.size() + 1);
        std::memcpy(p, text.c_str(), text.size() + 1);
    }

    void addRationals(int tag, std::initializer_list<ExifRational> values)
    {
        auto* p = add(tag, EXIF_FORMAT_RATIONAL, values.size());
        for (auto& v : values) {
            // Each rational takes eight bytes; writing in Intel order matches the order set in the
            // constructor.
            exif_set_rational(p, EXIF_BYTE_ORDER_INTEL, v);
            p += exif_format_get_size(EXIF_FORMAT_RATIONAL);
        }
    }

    std::vector<std::uint8_t> save()
    {
        unsigned char* bytes = nullptr;
        unsigned int size = 0;
        // On failure `bytes` stays null and an empty vector is returned.
        exif_data_save_data(m_data.get(), &bytes, &size);
        std::vector<std::uint8_t> out;
        if (bytes) {
            std::span<const std::uint8_t> all(bytes, size);
            if (all.size() >= 6 && std::memcmp(all.data(), kExifHeader, 6) == 0)
                all = all.subspan(6);
            out.assign(all.begin(), all.end());
            std::free(bytes);
        }
        return out;
    }

private:
    std::unique_ptr<ExifData, ExifDataDeleter> m_data;
};

// Degrees, minutes and seconds of an angle, the seconds to the millisecond of arc; rounding the
// whole angle at once keeps the seconds below 60.
void addAngle(GpsWriter& w, int refTag, int tag, double degrees, const char* positive, const char* negative)
{
    w.addText(refTag, degrees < 0 ? negative : positive);
    // Example: 12.3456° gives 44,444,160 ms of arc, so d = 12, m = 740 % 60 = 20, and ms = 44,160
    // (44.160 s).
    auto total = static_cast<std::uint64_t>(std::llround(std::fabs(degrees) * 3600.0 * 1000.0));
    auto d = static_cast<ExifLong>(total / 3'600'000);
    auto m = static_cast<ExifLong>((total / 60'000) % 60);
    auto ms = static_cast<ExifLong>(total % 60'000);
    w.addRationals(tag, {{d, 1}, {m, 1}, {ms, 1000}});
}

} // namespace

std::vector<std::uint8_t> gpsExif(const corelocation::CLLocation& location)
{
    GpsWriter w;
    auto* version = w.add(EXIF_TAG_GPS_VERSION_ID, EXIF_FORMAT_BYTE, 4);
    // GPS version 2.3.0.0.
    version[0] = 2, version[1] = 3, version[2] = 0, version[3] = 0;
    addAngle(w, EXIF_TAG_GPS_LATITUDE_REF, EXIF_TAG_GPS_LATITUDE, location.coordinate.latitude, "N", "S");
    addAngle(w, EXIF_TAG_GPS_LONGITUDE_REF, EXIF_TAG_GPS_LONGITUDE, location.coordinate.longitude, "E", "W");
    // A non-finite altitude is left out; the reference byte is 1 below sea level, and the value is
    // stored in centimetres.
    if (std::isfinite(location.altitude)) {
        *w.add(EXIF_TAG_GPS_ALTITUDE_REF, EXIF_FORMAT_BYTE, 1) = location.altitude < 0 ? 1 : 0;
        w.addRationals(EXIF_TAG_GPS_ALTITUDE,
            {{static_cast<ExifLong>(std::llround(std::fabs(location.altitude) * 100.0)), 100}});
    }
    // A negative or non-finite accuracy counts as unknown and is omitted.
    if (std::isfinite(location.horizontalAccuracy) && location.horizontalAccuracy >= 0)
        w.addRationals(EXIF_TAG_GPS_H_POSITIONING_ERROR,
            {{static_cast<ExifLong>(std::llround(location.horizontalAccuracy * 100.0)), 100}});
    double when = location.timestamp.timeIntervalSince1970;
    // A time at or before 1970, or one that is not finite, is omitted; fractions of a second are
    // dropped by flooring.
    if (std::isfinite(when) && when > 0) {
        auto seconds = static_cast<std::time_t>(std::floor(when));
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        w.addRationals(EXIF_TAG_GPS_TIME_STAMP, {{static_cast<ExifLong>(utc.tm_hour), 1},
            {static_cast<ExifLong>(utc.tm_min), 1}, {static_cast<ExifLong>(utc.tm_sec), 1}});
        char date[16];
        // "YYYY:MM:DD" plus its NUL fits the 16 bytes for four-digit years.
        std::strftime(date, sizeof date, "%Y:%m:%d", &utc);
        w.addText(EXIF_TAG_GPS_DATE_STAMP, date);
    }
    return w.save();
}

std::expected<std::vector<std::uint8_t>, foundation::NSError> pngWithExif(
    std::span<const std::uint8_t> png, std::optional<std::span<const std::uint8_t>> exif)
{
    auto invalid = [](const std::string& why) {
        return std::unexpected(photosError(PHPhotosErrorCode::invalidResource, "The photo data is not a valid PNG image: " + why + "."));
    };
    if (png.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin()))
        return invalid("it lacks the PNG signature");

    struct Chunk {
        std::size_t offset; // of the length field
        std::size_t size;   // length + type + data + CRC
        std::string type;
    };
    std::vector<Chunk> chunks;
    std::size_t pos = kPngSignature.size();
    // Each chunk takes 12 bytes beyond its data: length, type and CRC.
    while (pos < png.size()) {
        if (png.size() - pos < 12)
            return invalid("a chunk is cut off");
        std::uint32_t length = readBigEndian(&png[pos]);
        // PNG caps lengths at 2^31-1; subtracting from the remaining size avoids overflow in pos +
        // 12 + length.
        if (length > 0x7fffffffu || png.size() - pos - 12 < length)
            return invalid("a chunk is longer than the data");
        std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        auto crc = readBigEndian(&png[pos + 8 + length]);
        // The CRC covers the type and the data, not the length.
        if (crc32(png.subspan(pos + 4, 4 + std::size_t(length))) != crc)
            return invalid("the chunk \"" + type + "\" has a wrong checksum");
        chunks.push_back({pos, 12 + std::size_t(length), type});
        pos += 12 + std::size_t(length);
        // Stopping at IEND leaves pos short of the end when bytes follow, which the check below
        // rejects.
        if (type == "IEND")
            break;
    }
    // IHDR must be first and carry exactly 13 bytes of data.
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().size != 12 + 13)
        return invalid("it does not start with a header chunk");
    if (chunks.back().type != "IEND" || pos != png.size())
        return invalid("it does not end with its end chunk");
    // Without EXIF, the PNG, once validated, is returned as it was.
    if (!exif)
        return std::vector<std::uint8_t>(png.begin(), png.end());
    if (exif->size() > 0x7fffffffu)
        return std::unexpected(photosError(PHPhotosErrorCode::invalidResource, "The photo's EXIF data is too large."));

    std::vector<std::uint8_t> out;
    out.reserve(png.size() + exif->size() + 12);
    out.insert(out.end(), png.begin(), png.begin() + static_cast<std::ptrdiff_t>(kPngSignature.size()));
    // Chunk 0 is IHDR, so the new chunk lands right after it; any eXIf chunks already present are
    // skipped.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto& c = chunks[i];
        if (c.type == "eXIf")
            continue;
        auto begin = png.begin() + static_cast<std::ptrdiff_t>(c.offset);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(c.size));
        if (i == 0) {
            appendBigEndian(out, static_cast<std::uint32_t>(exif->size()));
            auto typeAt = out.size();
            out.insert(out.end(), {'e', 'X', 'I', 'f'});
            out.insert(out.end(), exif->begin(), exif->end());
            // The CRC runs from the type field (typeAt) to the current end, covering type and EXIF
            // data.
            appendBigEndian(out, crc32(std::span<const std::uint8_t>(out).subspan(typeAt)));
        }
    }
    return out;
}

} // namespace photos
