#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_write.h"
#include "common/result.h"

namespace corvix {

// Readers of one already parsed JSON value into a native value, shared by the settings reader and
// the decoding of command arguments. Every mismatch is described the same way, naming what was
// found and what was expected:
//
//   "invalid type: {found}, expected {expected}"    a value of another JSON kind
//   "invalid value: integer `{n}`, expected {type}" an integer outside the range of the type
//   "number out of range"                           a float that is infinite or not a number
//
// {found} is one of: null · boolean `true` · integer `-5` · floating point `1024.0` ·
// string "text" (JSON-escaped) · sequence · map.
// {expected} is one of: i64 · u16 · u32 · f64 · a boolean · a string · a sequence · a map ·
// struct AppSettings.
//
// Integers are JSON numbers written without a fraction or an exponent; a number written with
// either (1024.0, 1e3) is a float and is refused where an integer is expected. A float reader
// takes integers as well and converts them.

/// How a mismatch text names the value it found: null, boolean `true`, integer `5`,
/// floating point `1.5`, string "x", sequence, map.
inline std::string describe_json_value(const nlohmann::json& value);
/// "invalid type: {found}, expected {expected}".
inline std::string invalid_json_type_text(const nlohmann::json& value, std::string_view expected);

namespace json_read_detail {

inline std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_json_double(out, value);
  return out;
}

inline std::string out_of_range_text(const nlohmann::json& value, std::string_view type) {
  std::string text = "invalid value: integer `";
  text += value.dump();
  text += "`, expected ";
  text += type;
  return text;
}

// An integer of the JSON value within [min, max]; `type` names the native type in failures.
template <class T>
inline Result<T> read_integer(const nlohmann::json& value, std::string_view type) {
  constexpr auto kMin = std::numeric_limits<T>::min();
  constexpr auto kMax = std::numeric_limits<T>::max();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) return Failure{out_of_range_text(value, type)};
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < static_cast<std::int64_t>(kMin) ||
        (number >= 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(kMax))) {
      return Failure{out_of_range_text(value, type)};
    }
    return static_cast<T>(number);
  }
  return Failure{invalid_json_type_text(value, type)};
}

}  // namespace json_read_detail

inline std::string describe_json_value(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      return "null";
    case Kind::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Kind::number_integer:
    case Kind::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Kind::number_float:
      return "floating point `" + json_read_detail::float_text(value.get<double>()) + "`";
    case Kind::string: {
      std::string text = "string ";
      append_json_string(text, value.get_ref<const std::string&>());
      return text;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    case Kind::binary:
      return "byte array";
  }
  return "unknown value";
}

inline std::string invalid_json_type_text(const nlohmann::json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_json_value(value);
  text += ", expected ";
  text += expected;
  return text;
}

inline Result<std::int64_t> read_json_i64(const nlohmann::json& value) {
  return json_read_detail::read_integer<std::int64_t>(value, "i64");
}

inline Result<std::uint16_t> read_json_u16(const nlohmann::json& value) {
  return json_read_detail::read_integer<std::uint16_t>(value, "u16");
}

inline Result<std::uint32_t> read_json_u32(const nlohmann::json& value) {
  return json_read_detail::read_integer<std::uint32_t>(value, "u32");
}

inline Result<double> read_json_f64(const nlohmann::json& value) {
  if (!value.is_number()) return Failure{invalid_json_type_text(value, "f64")};
  const auto number = value.get<double>();
  if (!std::isfinite(number)) return Failure{"number out of range"};
  return number;
}

inline Result<bool> read_json_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return Failure{invalid_json_type_text(value, "a boolean")};
  return value.get<bool>();
}

inline Result<std::string> read_json_string(const nlohmann::json& value) {
  if (!value.is_string()) return Failure{invalid_json_type_text(value, "a string")};
  return value.get<std::string>();
}

inline Result<std::optional<std::string>> read_json_optional_string(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_json_string(value);
  if (!text) return Failure{text.error()};
  return std::optional<std::string>{std::move(text).value()};
}

inline Result<std::vector<std::string>> read_json_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return Failure{invalid_json_type_text(value, "a sequence")};
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_json_string(element);
    if (!text) return Failure{text.error()};
    list.push_back(std::move(text).value());
  }
  return list;
}

// Decoding of the arguments of one call, by the readers above, so a mismatch reads the same for
// every command and plug-in:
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
  Result<T> read(std::string_view key, Result<T> (*reader)(const nlohmann::json&)) const {
    auto found = find(key);
    if (!found) return Failure{found.error()};
    auto value = reader(*found.value());
    if (!value) return wrap(key, value.error());
    return value;
  }

  std::string_view command_;
  const std::optional<nlohmann::json>& args_;
};

inline Failure ArgReader::wrap(std::string_view key, std::string_view detail) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += detail;
  return Failure{std::move(text)};
}

inline Result<const nlohmann::json*> ArgReader::find(std::string_view key, bool optional) const {
  if (!args_) {
    return wrap(key, "command " + std::string(command_) + " expected a value for key " +
                         std::string(key) + " but the IPC call used a bytes payload");
  }
  if (args_->is_object()) {
    auto it = args_->find(key);
    if (it != args_->end()) return &*it;
  }
  if (optional) return static_cast<const nlohmann::json*>(nullptr);
  return wrap(key,
              "command " + std::string(command_) + " missing required key " + std::string(key));
}

inline Result<std::int64_t> ArgReader::id(std::string_view key) const {
  return read(key, &read_json_i64);
}

inline Result<std::string> ArgReader::text(std::string_view key) const {
  return read(key, &read_json_string);
}

inline Result<std::uint16_t> ArgReader::u16(std::string_view key) const {
  return read(key, &read_json_u16);
}

inline Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  return read(key, &read_json_u32);
}

inline Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto found = find(key, /*optional=*/true);
  if (!found) return Failure{found.error()};
  if (found.value() == nullptr) return std::optional<std::string>{};
  auto value = read_json_optional_string(*found.value());
  if (!value) return wrap(key, value.error());
  return value;
}

}  // namespace corvix
