#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace corvix::store {

// Readers of one already parsed JSON value into a native value. Every mismatch is described the
// same way, naming what was found and what was expected:
//
//   "invalid type: {found}, expected {expected}"    a value of another JSON kind
//   "invalid value: integer `{n}`, expected {type}" an integer outside the range of the type
//   "number out of range"                           a float that is infinite or not a number
//
// {found} is one of: null · boolean `true` · integer `-5` · floating point `1024.0` ·
// string "text" (JSON-escaped) · sequence · map.
// {expected} is one of: i64 · u16 · u32 · f64 · a string · a sequence · struct AppSettings.
//
// Integers are JSON numbers written without a fraction or an exponent; a number written with
// either (1024.0, 1e3) is a float and is refused where an integer is expected. A float reader
// takes integers as well and converts them.

/// How a mismatch text names the value it found: null, boolean `true`, integer `5`,
/// floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

/// "invalid type: {found}, expected {expected}".
std::string invalid_json_type_text(const nlohmann::json& value, std::string_view expected);

/// An integer from -9223372036854775808 to 9223372036854775807.
Result<std::int64_t> read_json_i64(const nlohmann::json& value);
/// An integer from 0 to 65535.
Result<std::uint16_t> read_json_u16(const nlohmann::json& value);
/// An integer from 0 to 4294967295.
Result<std::uint32_t> read_json_u32(const nlohmann::json& value);
/// Any finite number; integers are converted.
Result<double> read_json_f64(const nlohmann::json& value);
/// A string.
Result<std::string> read_json_string(const nlohmann::json& value);
/// A string, or null for no value.
Result<std::optional<std::string>> read_json_optional_string(const nlohmann::json& value);
/// An array whose elements are all strings; the first element of another kind fails.
Result<std::vector<std::string>> read_json_string_list(const nlohmann::json& value);

}  // namespace corvix::store
