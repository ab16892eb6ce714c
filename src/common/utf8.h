#pragma once

#include <cstddef>
#include <string_view>

namespace corvix {

/// One step through UTF-8 text.
struct Utf8Step {
  char32_t code_point = 0;  // the decoded character; meaningless when `valid` is false
  std::size_t length = 1;   // bytes taken: the sequence, or the maximal ill-formed subsequence
  bool valid = false;
};

/// Decodes the character that starts at `text[pos]` (pos < text.size()). A stray continuation byte,
/// an overlong form, a surrogate, a value beyond U+10FFFF or a cut-off sequence is not valid; its
/// length is then that of the maximal ill-formed subsequence (at least one byte).
inline Utf8Step utf8_step(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  // Bounds of the first continuation byte; they exclude overlong forms, surrogates and values
  // beyond U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t taken = 1;
  while (taken < length && pos + taken < text.size()) {
    const unsigned char next = at(pos + taken);
    const unsigned char lo = taken == 1 ? low : 0x80;
    const unsigned char hi = taken == 1 ? high : 0xBF;
    if (next < lo || next > hi) break;
    code_point = (code_point << 6) | (next & 0x3F);
    ++taken;
  }
  if (taken != length) return {0, taken, false};
  return {code_point, length, true};
}

}  // namespace corvix
