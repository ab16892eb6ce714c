/*
 * Reads one parsed JSON value into a native type (signed 64-bit or unsigned 16/32-bit integer,
 * finite double, string, nullable string or string list) and builds the failure texts. Each reader
 * checks the JSON kind first and fails with "invalid type: {found}, expected {type}", where
 * invalid_json_type_text names the found value through describe_json_value. The integer readers
 * share read_integer, which also checks the value against the target type's range.
 */
#include "store/settings_value_read.h"

#include <cmath>
#include <limits>

#include "common/json_write.h"

namespace corvix::store {
namespace {

// NaN and the infinities get fixed words; a finite value takes append_json_double's form, so 1 is
// shown as 1.0.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  append_json_double(out, value);
  return out;
}

std::string out_of_range_text(const nlohmann::json& value, std::string_view type) {
  std::string text = "invalid value: integer `";
  text += value.dump();
  text += "`, expected ";
  text += type;
  return text;
}

// An integer of the JSON value within [min, max]; `type` names the native type in failures.
template <class T>
Result<T> read_integer(const nlohmann::json& value, std::string_view type) {
  constexpr auto kMin = std::numeric_limits<T>::min();
  constexpr auto kMax = std::numeric_limits<T>::max();
  // The library keeps unsigned and signed JSON integers apart, so an unsigned value needs only the
  // upper bound. For example, 70000 read as u16 is above 65535 and fails with "invalid value:
  // integer `70000`, expected u16".
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(kMax)) return Failure{out_of_range_text(value, type)};
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The upper bound is compared as unsigned only for non-negative numbers, so no sign conversion
    // distorts it. The lower bound is 0 for an unsigned T, so -1 read as u32 fails here.
    if (number < static_cast<std::int64_t>(kMin) ||
        (number >= 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(kMax))) {
      return Failure{out_of_range_text(value, type)};
    }
    return static_cast<T>(number);
  }
  // A float is never taken as an integer: 3.0 read as i64 fails with "invalid type: floating point
  // `3.0`, expected i64".
  return Failure{invalid_json_type_text(value, type)};
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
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
      return "floating point `" + float_text(value.get<double>()) + "`";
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

std::string invalid_json_type_text(const nlohmann::json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_json_value(value);
  text += ", expected ";
  text += expected;
  return text;
}

Result<std::int64_t> read_json_i64(const nlohmann::json& value) {
  return read_integer<std::int64_t>(value, "i64");
}

Result<std::uint16_t> read_json_u16(const nlohmann::json& value) {
  return read_integer<std::uint16_t>(value, "u16");
}

Result<std::uint32_t> read_json_u32(const nlohmann::json& value) {
  return read_integer<std::uint32_t>(value, "u32");
}

Result<double> read_json_f64(const nlohmann::json& value) {
  if (!value.is_number()) return Failure{invalid_json_type_text(value, "f64")};
  const auto number = value.get<double>();
  // A value holding NaN or an infinity fails with the same words the stored-text reader uses for
  // an overlarge number.
  if (!std::isfinite(number)) return Failure{"number out of range"};
  return number;
}

Result<std::string> read_json_string(const nlohmann::json& value) {
  if (!value.is_string()) return Failure{invalid_json_type_text(value, "a string")};
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_json_optional_string(const nlohmann::json& value) {
  // Null gives an empty optional; any other non-string fails as read_json_string does.
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_json_string(value);
  if (!text) return Failure{text.error()};
  return std::optional<std::string>{std::move(text).value()};
}

Result<std::vector<std::string>> read_json_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return Failure{invalid_json_type_text(value, "a sequence")};
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_json_string(element);
    // The first non-string element fails the whole list with that element's type error.
    if (!text) return Failure{text.error()};
    list.push_back(std::move(text).value());
  }
  return list;
}

}  // namespace corvix::store
