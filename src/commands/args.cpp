#include "commands/args.h"

#include <limits>

#include "common/json_write.h"

namespace corvix::commands {
namespace {

using nlohmann::json;

/// A double in the shortest form that reads back as the same value: 5.5, 5.0, 1e300, 1e-7.
std::string format_float(double value) {
  std::string text = json(value).dump();  // "1e+300", "1e-07", "null" for non-finite values
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == 'e' || c == 'E') && i + 1 < text.size()) {
      out.push_back('e');
      std::size_t j = i + 1;
      if (text[j] == '+') {
        ++j;
      } else if (text[j] == '-') {
        out.push_back('-');
        ++j;
      }
      while (j + 1 < text.size() && text[j] == '0') ++j;
      out.append(text, j, std::string::npos);
      return out;
    }
    out.push_back(c);
  }
  return out;
}

std::string invalid_value(const json& value, std::string_view expected) {
  std::string text = "invalid value: ";
  text += describe_json_value(value);
  text += ", expected ";
  text += expected;
  return text;
}

/// Reads an integer of the range [min, max]; `name` is how the expectation is worded.
Result<std::int64_t> read_integer(const json& value, std::int64_t min, std::int64_t max,
                                  std::string_view name) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return Failure{invalid_value(value, name)};
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < min || n > max) return Failure{invalid_value(value, name)};
    return n;
  }
  return Failure{invalid_type(value, name)};
}

}  // namespace

std::string describe_json_value(const json& value) {
  std::string text;
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case json::value_t::string:
      text = "string ";
      append_json_string(text, value.get_ref<const std::string&>());
      return text;
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_json_value(value);
  text += ", expected ";
  text += expected;
  return text;
}

Result<std::int64_t> read_i64(const json& value) {
  return read_integer(value, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), "i64");
}

Result<std::uint16_t> read_u16(const json& value) {
  auto n = read_integer(value, 0, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!n) return Failure{n.error()};
  return static_cast<std::uint16_t>(n.value());
}

Result<std::uint32_t> read_u32(const json& value) {
  auto n = read_integer(value, 0, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return Failure{n.error()};
  return static_cast<std::uint32_t>(n.value());
}

Result<std::string> read_string(const json& value) {
  if (!value.is_string()) return Failure{invalid_type(value, "a string")};
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_string(value);
  if (!text) return Failure{text.error()};
  return std::optional<std::string>{std::move(text).value()};
}

Failure ArgReader::wrap(std::string_view key, std::string_view detail) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += detail;
  return Failure{std::move(text)};
}

Result<const json*> ArgReader::find(std::string_view key, bool optional) const {
  if (!args_) {
    return wrap(key, "command " + std::string(command_) + " expected a value for key " +
                         std::string(key) + " but the IPC call used a bytes payload");
  }
  if (args_->is_object()) {
    auto it = args_->find(key);
    if (it != args_->end()) return &*it;
  }
  if (optional) return static_cast<const json*>(nullptr);
  return wrap(key,
              "command " + std::string(command_) + " missing required key " + std::string(key));
}

template <class T>
Result<T> ArgReader::read(std::string_view key, Result<T> (*reader)(const json&)) const {
  auto found = find(key);
  if (!found) return Failure{found.error()};
  auto value = reader(*found.value());
  if (!value) return wrap(key, value.error());
  return value;
}

Result<std::int64_t> ArgReader::id(std::string_view key) const {
  return read(key, &read_i64);
}

Result<std::string> ArgReader::text(std::string_view key) const {
  return read(key, &read_string);
}

Result<std::uint16_t> ArgReader::u16(std::string_view key) const {
  return read(key, &read_u16);
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  return read(key, &read_u32);
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto found = find(key, /*optional=*/true);
  if (!found) return Failure{found.error()};
  if (found.value() == nullptr) return std::optional<std::string>{};
  auto value = read_optional_string(*found.value());
  if (!value) return wrap(key, value.error());
  return value;
}

}  // namespace corvix::commands
