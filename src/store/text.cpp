#include "store/text.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/utf8.h"

namespace corvix::store {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

/// Decodes the well-formed UTF-8 sequence that starts at `text[pos]`, or nothing when the bytes
/// there are not one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut off).
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const Utf8Step step = utf8_step(text, pos);
  if (!step.valid) return std::nullopt;
  return Decoded{step.code_point, step.length};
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
