/*
 * Checks the GPS Exif that gpsExif builds from a location and pngWithExif writes into a PNG, by
 * decoding the result with libpng and reading the tags back with libexif instead of the writer's
 * own code. The helpers in the unnamed namespace turn eXIf bytes into an ExifData, fetch tags from
 * its GPS directory and convert rationals to doubles in the byte order libexif reports. Further
 * tests cover a location without a timestamp, replacement of an earlier eXIf chunk, and refusal of
 * malformed PNG input with the invalidResource error.
 */
#include "platform/photos/PhotoExif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <libexif/exif-data.h>

#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoFilesForTests.h"

using namespace photos;

namespace {

struct ExifDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Loads an "eXIf" chunk's TIFF data with libexif (which wants the JPEG "Exif\0\0" prefix).
std::unique_ptr<ExifData, ExifDeleter> loadExif(const std::vector<std::uint8_t>& tiff)
{
    std::vector<std::uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
    bytes.insert(bytes.end(), tiff.begin(), tiff.end());
    // Gives an empty pointer when libexif cannot parse the bytes, which each caller catches with
    // ASSERT_TRUE.
    return std::unique_ptr<ExifData, ExifDeleter>(exif_data_new_from_data(bytes.data(), static_cast<unsigned>(bytes.size())));
}

ExifEntry* gpsEntry(ExifData* data, int tag)
{
    // Looks only in the GPS directory, so a tag that is absent there gives null.
    return exif_content_get_entry(data->ifd[EXIF_IFD_GPS], static_cast<ExifTag>(tag));
}

std::string text(ExifEntry* entry)
{
    // strnlen stops at the entry's size, so an ASCII value without a terminating NUL is not read
    // past its end; a missing entry yields an empty string, and the comparison fails instead of
    // dereferencing null.
    return entry ? std::string(reinterpret_cast<const char*>(entry->data), strnlen(reinterpret_cast<const char*>(entry->data), entry->size)) : "";
}

double rational(ExifEntry* entry, int index, ExifByteOrder order)
{
    // Each unsigned rational is 8 bytes, a 4-byte numerator then a 4-byte denominator, so index
    // picks the index-th pair in the entry.
    auto r = exif_get_rational(entry->data + index * 8, order);
    return double(r.numerator) / double(r.denominator);
}

double degrees(ExifEntry* entry, ExifByteOrder order)
{
    // Folds degrees, minutes and seconds back into decimal degrees: 48° 51' 30.132" gives 48 +
    // 0.85 + 0.00837 = 48.85837.
    return rational(entry, 0, order) + rational(entry, 1, order) / 60 + rational(entry, 2, order) / 3600;
}

} // namespace

TEST(PhotoExifTests, GpsTagsReadBackFromThePngWithLibexif)
{
    // Negative latitude and longitude must come back as S and W with positive magnitudes, negative
    // altitude as ref 1 with 12.5, and a negative accuracy as no positioning-error tag.
    struct Case {
        double latitude, longitude, altitude, accuracy;
        const char *latRef, *lonRef;
        int altitudeRef;
    } cases[] = {
        {48.858370, 2.294481, 35.25, 4.5, "N", "E", 0},
        {-33.856784, -151.215297, -12.5, -1, "S", "W", 1}, // accuracy unknown: no tag
        {89.9999999, 179.9999999, 0, 0, "N", "E", 0},      // rounds to 90° without "60 seconds"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latitude);
        corelocation::CLLocation location;
        location.coordinate = {c.latitude, c.longitude};
        location.altitude = c.altitude;
        location.horizontalAccuracy = c.accuracy;
        // The fraction of a second is not expected back, since the time check below compares a
        // whole-second total exactly.
        location.timestamp = foundation::Date{1'800'000'123.75}; // 2027-01-15 08:02:03 UTC
        auto png = pngWithExif(photos_test::makePng(), gpsExif(location));
        ASSERT_TRUE(png) << png.error().localizedDescription();
        auto decoded = photos_test::decodePng(*png);
        ASSERT_TRUE(decoded && decoded->exif) << "libpng reads the image and its eXIf chunk";
        auto exif = loadExif(*decoded->exif);
        ASSERT_TRUE(exif);
        auto order = exif_data_get_byte_order(exif.get());

        EXPECT_EQ(text(gpsEntry(exif.get(), EXIF_TAG_GPS_LATITUDE_REF)), c.latRef);
        EXPECT_EQ(text(gpsEntry(exif.get(), EXIF_TAG_GPS_LONGITUDE_REF)), c.lonRef);
        auto* lat = gpsEntry(exif.get(), EXIF_TAG_GPS_LATITUDE);
        auto* lon = gpsEntry(exif.get(), EXIF_TAG_GPS_LONGITUDE);
        ASSERT_TRUE(lat && lon);
        // The tags hold magnitudes only, so the signed input is compared through fabs; the
        // hemisphere is in the ref tags checked above.
        EXPECT_NEAR(degrees(lat, order), std::fabs(c.latitude), 1e-6);
        EXPECT_NEAR(degrees(lon, order), std::fabs(c.longitude), 1e-6);
        // For 89.9999999 the seconds are 59.99964; a writer that rounded them up to 60 without
        // carrying into minutes and degrees would fail here.
        EXPECT_LT(rational(lat, 2, order), 60.0);
        auto* altRef = gpsEntry(exif.get(), EXIF_TAG_GPS_ALTITUDE_REF);
        auto* alt = gpsEntry(exif.get(), EXIF_TAG_GPS_ALTITUDE);
        ASSERT_TRUE(altRef && alt);
        EXPECT_EQ(altRef->data[0], c.altitudeRef);
        EXPECT_NEAR(rational(alt, 0, order), std::fabs(c.altitude), 1e-9);
        auto* accuracy = gpsEntry(exif.get(), EXIF_TAG_GPS_H_POSITIONING_ERROR);
        // Zero accuracy, as in the third case, still writes the tag; only a negative value leaves
        // it out.
        EXPECT_EQ(accuracy != nullptr, c.accuracy >= 0);
        if (accuracy) {
            EXPECT_NEAR(rational(accuracy, 0, order), c.accuracy, 1e-9);
        }
        EXPECT_EQ(text(gpsEntry(exif.get(), EXIF_TAG_GPS_DATE_STAMP)), "2027:01:15");
        auto* time = gpsEntry(exif.get(), EXIF_TAG_GPS_TIME_STAMP);
        ASSERT_TRUE(time);
        // 8 h 2 min 3 s is 28923 seconds; summing the three rationals accepts any split between
        // fields as long as the total is exact.
        EXPECT_EQ(rational(time, 0, order) * 3600 + rational(time, 1, order) * 60 + rational(time, 2, order), 8 * 3600 + 2 * 60 + 3);
    }
}

TEST(PhotoExifTests, ALocationWithoutATimeHasNoTimeTags)
{
    corelocation::CLLocation location;
    location.coordinate = {1, 2};
    // The bytes from gpsExif are loaded directly, without a PNG, because only which tags exist
    // matters here.
    auto exif = loadExif(gpsExif(location));
    ASSERT_TRUE(exif);
    EXPECT_TRUE(gpsEntry(exif.get(), EXIF_TAG_GPS_LATITUDE));
    EXPECT_FALSE(gpsEntry(exif.get(), EXIF_TAG_GPS_DATE_STAMP));
    EXPECT_FALSE(gpsEntry(exif.get(), EXIF_TAG_GPS_TIME_STAMP));
}

TEST(PhotoExifTests, AnExistingExifChunkIsReplaced)
{
    corelocation::CLLocation first, second;
    first.coordinate = {10, 10};
    second.coordinate = {20, 20};
    auto once = pngWithExif(photos_test::makePng(), gpsExif(first));
    ASSERT_TRUE(once);
    // Feeds the first output back in, so pngWithExif meets a PNG that already has an eXIf chunk.
    auto twice = pngWithExif(*once, gpsExif(second));
    ASSERT_TRUE(twice);
    auto decoded = photos_test::decodePng(*twice);
    ASSERT_TRUE(decoded && decoded->exif);
    auto exif = loadExif(*decoded->exif);
    auto order = exif_data_get_byte_order(exif.get());
    EXPECT_NEAR(degrees(gpsEntry(exif.get(), EXIF_TAG_GPS_LATITUDE), order), 20, 1e-9);
    std::string bytes(twice->begin(), twice->end());
    // find and rfind agree only when the four bytes occur once in the whole file, so an old chunk
    // kept beside the new one would show here.
    EXPECT_EQ(bytes.find("eXIf"), bytes.rfind("eXIf")) << "one eXIf chunk only";
}

TEST(PhotoExifTests, DataThatIsNotAWellFormedPngIsRefused)
{
    auto good = photos_test::makePng();
    // A well-formed PNG with no Exif passes, so each failure below comes from the bytes alone.
    ASSERT_TRUE(pngWithExif(good, std::nullopt));
    auto badCrc = good;
    // The 8-byte signature, 4-byte length and 4-byte type put IHDR's data at offset 16; byte 20
    // falls in the height field, and the stored CRC no longer matches.
    badCrc[20] ^= 1; // inside IHDR's data
    auto trailing = good;
    trailing.push_back(0);
    // The final 12 bytes are the IEND chunk: length, type and CRC, with no data.
    auto noEnd = std::vector<std::uint8_t>(good.begin(), good.end() - 12);
    // 30 bytes stop inside IHDR, which ends at 33 (8 signature bytes plus 25 chunk bytes).
    auto cut = std::vector<std::uint8_t>(good.begin(), good.begin() + 30);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
        {"bad checksum", badCrc},
        {"bytes after the end", trailing},
        {"no end chunk", noEnd},
        {"cut off", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = pngWithExif(c.bytes, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), static_cast<long>(PHPhotosErrorCode::invalidResource));
        EXPECT_NE(result.error().localizedDescription().find("not a valid PNG"), std::string::npos);
    }
}
