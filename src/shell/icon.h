#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"
#include "shell/app_context.h"

namespace corvix::shell {

/// The first image of a Windows icon file (.ico) as RGBA, rows top to bottom.
/// Reads the 32-bit uncompressed bitmap form that icon editors write for the small sizes.
Result<RgbaImage> decode_ico_first_image(std::span<const std::uint8_t> ico);

}  // namespace corvix::shell
