#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "store/settings.h"

namespace corvix::commands {

// Decoding of the arguments of one call. Values are read with the JSON value readers of the store
// (store/settings_value_read.h), so a mismatch reads the same everywhere:
//   invalid type: string "5", expected i64
//   invalid type: floating point `5.5`, expected i64   (5.0 and 1e3 count as floating point too)
//   invalid type: null, expected a string
//   invalid type: sequence, expected u32               (map for a JSON object)
//   invalid value: integer `65536`, expected u16
//   invalid value: integer `-1`, expected u32
// Integers too large for 64 bits arrive from the JSON parser as floating point.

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

/// Reads the `settings` argument: a JSON array by position (read_app_settings_array), a JSON object
/// by key (read_app_settings_object); any other value fails with "invalid type: {found}, expected
/// struct AppSettings". Failures come back wrapped like every other argument's.
Result<store::AppSettings> decode_app_settings_arg(const ArgReader& args,
                                                   std::string_view key = "settings");

}  // namespace corvix::commands
