#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvix::commands {

// Reading one JSON value as an argument kind. A mismatch is described the way a strict JSON reader
// reports it, always "invalid type: FOUND, expected WANTED" for a value of the wrong JSON kind and
// "invalid value: FOUND, expected WANTED" for a number of the right kind outside the range:
//   invalid type: string "5", expected i64
//   invalid type: floating point `5.5`, expected i64
//   invalid type: null, expected a string
//   invalid type: boolean `true`, expected u32
//   invalid type: sequence, expected a string          (a JSON array)
//   invalid type: map, expected i64                    (a JSON object)
//   invalid value: integer `65536`, expected u16
//   invalid value: integer `-1`, expected u32
// Numbers written with a fraction or an exponent (5.0, 1e3) and integers too large for 64 bits
// count as floating point. WANTED is i64, u16, u32, "a string" or "struct AppSettings".

/// How a mismatch names the value it found: `string "5"`, "integer `7`", "null", ...
std::string describe_json_value(const nlohmann::json& value);
/// "invalid type: {found}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

Result<std::int64_t> read_i64(const nlohmann::json& value);
Result<std::uint16_t> read_u16(const nlohmann::json& value);
Result<std::uint32_t> read_u32(const nlohmann::json& value);
Result<std::string> read_string(const nlohmann::json& value);
/// JSON null gives no text; a string gives the text; anything else is a mismatch.
Result<std::optional<std::string>> read_optional_string(const nlohmann::json& value);

/// Decodes the page-supplied arguments of one call, key by key. Every failure comes back already
/// wrapped as "invalid args `KEY` for command `NAME`: DETAIL".
class ArgReader {
 public:
  /// `args` is std::nullopt when the call carried a raw byte payload; it must outlive the reader.
  ArgReader(std::string_view command, const std::optional<nlohmann::json>& args)
      : command_(command), args_(args) {}

  Result<std::int64_t> id(std::string_view key) const;
  Result<std::string> text(std::string_view key) const;
  /// An absent key or JSON null gives no text.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::uint16_t> u16(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;

  /// The value stored under `key`, or the (wrapped) bytes-payload / missing-key failure.
  /// With `optional`, an absent key gives a null pointer instead of the missing-key failure.
  Result<const nlohmann::json*> find(std::string_view key, bool optional = false) const;
  /// Wraps a reader's failure text for `key`.
  Failure wrap(std::string_view key, std::string_view detail) const;

  std::string_view command() const { return command_; }

 private:
  template <class T>
  Result<T> read(std::string_view key, Result<T> (*reader)(const nlohmann::json&)) const;

  std::string_view command_;
  const std::optional<nlohmann::json>& args_;
};

}  // namespace corvix::commands
