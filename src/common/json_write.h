#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvix {

namespace json_detail {

/// Whether any of the eight bytes of `word` is a control character, a quotation mark or a
/// backslash (exact as a whole, not per byte).
inline bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return (((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash)) &
         kHigh;
}

}  // namespace json_detail

/// Appends `text` as a JSON string: quotation mark, backslash and control characters escaped,
/// every other byte (non-ASCII UTF-8 included) written as it is. Runs of bytes that need no
/// escape are found eight at a time and copied at once.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* data = text.data();
  const std::size_t size = text.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (!json_detail::word_needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    run = ++i;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(data + run, size - run);
  out.push_back('"');
}

/// Appends a JSON key and its colon: "key":
inline void append_json_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

inline void append_json_int(std::string& out, std::int64_t value) {
  char digits[24];
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, written.ptr);
}

/// Appends a double in its shortest round-trip form, always with a fraction or an exponent (1.0,
/// 0.7).
inline void append_json_double(std::string& out, double value) {
  out += nlohmann::json(value).dump();
}

/// Writes one JSON object member by member, in the order of the calls, with no whitespace: "{"
/// when made, "}" when destroyed. Keys are written as they are: plain ASCII that needs no escape.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~JsonObjectWriter() { out_.push_back('}'); }
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  JsonObjectWriter& integer(std::string_view key, std::int64_t value) {
    next_key(key);
    append_json_int(out_, value);
    return *this;
  }
  JsonObjectWriter& text(std::string_view key, std::string_view value) {
    next_key(key);
    append_json_string(out_, value);
    return *this;
  }
  /// A text, or null when there is none.
  JsonObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
    next_key(key);
    if (value) {
      append_json_string(out_, *value);
    } else {
      out_ += "null";
    }
    return *this;
  }
  JsonObjectWriter& number(std::string_view key, double value) {
    next_key(key);
    append_json_double(out_, value);
    return *this;
  }
  JsonObjectWriter& boolean(std::string_view key, bool value) {
    next_key(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  /// A member whose value `write` appends.
  template <class Write>
  JsonObjectWriter& value(std::string_view key, Write&& write) {
    next_key(key);
    write(out_);
    return *this;
  }

 private:
  void next_key(std::string_view key) {
    // ,"key": in one append (the comma only after the first member).
    char piece[64];
    std::size_t size = 0;
    if (!first_) piece[size++] = ',';
    first_ = false;
    if (key.size() + 4 > sizeof piece) {
      out_.append(piece, size);
      out_.push_back('"');
      out_.append(key);
      out_.append("\":", 2);
      return;
    }
    piece[size++] = '"';
    std::memcpy(piece + size, key.data(), key.size());
    size += key.size();
    piece[size++] = '"';
    piece[size++] = ':';
    out_.append(piece, size);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace corvix
