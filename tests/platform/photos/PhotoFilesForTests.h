#pragma once
// Small PNG helpers for the photo-library tests: a real PNG made by libpng, and a reader that
// decodes a file with libpng and gives back its "eXIf" chunk, so tests check what another
// program would read rather than trusting our own writer.

#include <cstdint>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

namespace photos_test {

// A small RGBA PNG of the given size; every pixel's red channel is `seed`.
inline std::vector<std::uint8_t> makePng(int width = 4, int height = 3, std::uint8_t seed = 7)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4), 200);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = seed;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::optional<std::vector<std::uint8_t>> exif; // the eXIf chunk's contents
};

// Decodes the whole image (every chunk's CRC is checked on the way); none when libpng refuses it.
inline std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& bytes)
{
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos = 0;
    } reader{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    DecodedPng result;
    std::vector<std::uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->pos + n > r->bytes->size())
            png_error(p, "short read");
        std::memcpy(out, r->bytes->data() + r->pos, n);
        r->pos += n;
    });
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < result.height; ++y)
        png_read_row(png, row.data(), nullptr);
    png_read_end(png, info);
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) && exif)
        result.exif = std::vector<std::uint8_t>(exif, exif + exifSize);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace photos_test
