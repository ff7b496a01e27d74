/*
 * Turns an RgbImage into the bytes of a PNG and, through SavePng, into a file. EncodePng checks
 * the image, puts a filter byte before each row, compresses the rows and wraps the results in
 * chunks, in the order IHDR, IDAT, IEND. An empty string stands for failure.
 */
#include "tests/support/png_writer.h"

#include <zlib.h>

#include <fstream>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::uint8_t kFilterNone = 0;

// Takes the high byte first: 258 (0x00000102) is appended as 00 00 01 02.
void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Length, type, data and the CRC of type and data.
void AppendChunk(std::string& out, const char (&type)[5], const std::string& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
    AppendBigEndian(out, static_cast<std::uint32_t>(
                             crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(typed.size()))));
}

std::string HeaderData(const RgbImage& image) {
    std::string data;
    AppendBigEndian(data, image.width);
    AppendBigEndian(data, image.height);
    data += static_cast<char>(kBitDepth);
    data += static_cast<char>(kColourTypeRgb);
    data += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return data;
}

// The rows as the format stores them before compression: a filter byte, then the pixels.
std::string FilteredRows(const RgbImage& image) {
    // A 2 by 3 image has 6 bytes a row, so the result is (6 + 1) * 3 = 21 bytes.
    const std::size_t row_bytes = std::size_t{image.width} * 3;
    std::string rows;
    rows.reserve((row_bytes + 1) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows += static_cast<char>(kFilterNone);
        const auto* row = image.pixels.data() + y * row_bytes;
        rows.append(reinterpret_cast<const char*>(row), row_bytes);
    }
    return rows;
}

bool Compress(const std::string& in, std::string& out) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    out.resize(size);
    const int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(in.data()),
                                 static_cast<uLong>(in.size()), Z_BEST_COMPRESSION);
    // compressBound gave the worst case; compress2 has put the real length in `size`, so the spare
    // tail is cut off here.
    out.resize(size);
    return result == Z_OK;
}

}  // namespace

std::string EncodePng(const RgbImage& image) {
    // FilteredRows copies rows without a bounds check, so pixel data that does not match the
    // dimensions must be refused here.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * 3) {
        return "";
    }
    std::string compressed;
    if (!Compress(FilteredRows(image), compressed)) return "";
    std::string png(kSignature, sizeof(kSignature) - 1);
    AppendChunk(png, "IHDR", HeaderData(image));
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", "");
    return png;
}

bool SavePng(const RgbImage& image, const std::string& path) {
    const std::string png = EncodePng(image);
    // Checked before the file is opened, so a refused image leaves an existing file as it was.
    if (png.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << png;
    return static_cast<bool>(out.flush());
}
