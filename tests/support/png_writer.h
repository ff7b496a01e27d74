// A minimal PNG encoder for the tests' screenshots: 8-bit RGB, no interlace, every row
// with filter 0, the image data compressed with zlib in one IDAT chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 3 bytes (R, G, B) a pixel
};

// The PNG file's bytes; empty when the image is empty or its data could not be compressed.
std::string EncodePng(const RgbImage& image);

// Writes `image` to `path` as a PNG file; false when it could not.
bool SavePng(const RgbImage& image, const std::string& path);
