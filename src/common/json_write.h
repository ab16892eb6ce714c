#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvix {

/// Appends `text` as a JSON string: quotation mark, backslash and control characters escaped,
/// every other byte (non-ASCII UTF-8 included) written as it is.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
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
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

/// Appends a JSON key and its colon: "key":
inline void append_json_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

inline void append_json_int(std::string& out, std::int64_t value) {
  out += std::to_string(value);
}

/// Appends a double in its shortest round-trip form, always with a fraction or an exponent (1.0,
/// 0.7).
inline void append_json_double(std::string& out, double value) {
  out += nlohmann::json(value).dump();
}

}  // namespace corvix
