// Writes 8-bit RGB pixels as a PNG file (stored, uncompressed deflate).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace olvex::testing {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

bool WritePng(const std::filesystem::path& path, const RgbImage& image);

}  // namespace olvex::testing
