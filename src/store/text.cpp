#include "store/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvix::store {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

/// Decodes the well-formed UTF-8 sequence that starts at `text[pos]`, or nothing when the bytes
/// there are not one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut off).
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    return Decoded{lead, 1};
  }
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t min_value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    min_value = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    min_value = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    min_value = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (code_point < min_value || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{code_point, length};
}

/// Length of the character at `pos`: its sequence when well formed, one byte otherwise.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
  const auto decoded = decode_at(text, pos);
  return decoded ? decoded->length : 1;
}

/// The white-space character that ends `text`, as its byte length, or 0 when `text` ends
/// otherwise.
std::size_t trailing_white_space_length(std::string_view text) {
  // A sequence is at most four bytes; its lead byte is the last byte that is not a continuation.
  std::size_t start = text.size();
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    start = text.size() - back;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
      break;
    }
  }
  const auto decoded = decode_at(text, start);
  if (decoded && start + decoded->length == text.size() && is_white_space(decoded->code_point)) {
    return decoded->length;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t code_point) {
  switch (code_point) {
    case 0x0009:  // tab
    case 0x000A:  // line feed
    case 0x000B:  // vertical tab
    case 0x000C:  // form feed
    case 0x000D:  // carriage return
    case 0x0020:  // space
    case 0x0085:  // next line
    case 0x00A0:  // no-break space
    case 0x1680:  // ogham space mark
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
    case 0x202F:  // narrow no-break space
    case 0x205F:  // medium mathematical space
    case 0x3000:  // ideographic space
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;  // en quad to hair space
  }
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_at(text, 0);
    if (!decoded || !is_white_space(decoded->code_point)) {
      break;
    }
    text.remove_prefix(decoded->length);
  }
  while (!text.empty()) {
    const std::size_t length = trailing_white_space_length(text);
    if (length == 0) {
      break;
    }
    text.remove_suffix(length);
  }
  return text;
}

std::string chat_title_from_message(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < trimmed.size() && chars < kChatTitleMaxChars) {
    pos += char_length_at(trimmed, pos);
    ++chars;
  }
  if (pos >= trimmed.size()) {
    return std::string(trimmed);
  }
  std::string title(trimmed.substr(0, pos));
  title += "...";
  return title;
}

}  // namespace corvix::store
