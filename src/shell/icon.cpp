#include "shell/icon.h"

namespace corvix::shell {

namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 |
         static_cast<std::uint32_t>(data[at + 3]) << 24;
}

std::uint16_t read_u16(std::span<const std::uint8_t> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

}  // namespace

Result<RgbaImage> decode_ico_first_image(std::span<const std::uint8_t> ico) {
  if (ico.size() < 22 || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1 || read_u16(ico, 4) == 0) {
    return Failure{"not an icon file"};
  }
  const std::uint32_t size = read_u32(ico, 6 + 8);
  const std::uint32_t offset = read_u32(ico, 6 + 12);
  if (offset > ico.size() || size > ico.size() - offset || size < 40) {
    return Failure{"icon image outside the file"};
  }
  const auto image = ico.subspan(offset, size);
  const std::uint32_t header = read_u32(image, 0);
  const auto width = static_cast<std::int32_t>(read_u32(image, 4));
  const auto doubled_height = static_cast<std::int32_t>(read_u32(image, 8));
  const std::uint16_t bits = read_u16(image, 14);
  const std::uint32_t compression = read_u32(image, 16);
  if (header < 40 || bits != 32 || compression != 0 || width <= 0 || width > 256 ||
      doubled_height <= 0 || doubled_height / 2 > 256) {
    return Failure{"unsupported icon image"};
  }
  const int height = doubled_height / 2;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  if (image.size() < header + row * static_cast<std::size_t>(height)) {
    return Failure{"truncated icon image"};
  }
  RgbaImage out{width, height, std::vector<std::uint8_t>(row * static_cast<std::size_t>(height))};
  for (int y = 0; y < height; ++y) {
    // Bitmap rows run bottom to top, pixels are BGRA.
    const auto* src = image.data() + header + row * static_cast<std::size_t>(height - 1 - y);
    auto* dst = out.rgba.data() + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      dst[4 * x + 0] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x + 0];
      dst[4 * x + 3] = src[4 * x + 3];
    }
  }
  return out;
}

}  // namespace corvix::shell
