#include "commands/args.h"

#include "store/settings_value_read.h"

namespace corvix::commands {
using nlohmann::json;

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
  return read(key, &store::read_json_i64);
}

Result<std::string> ArgReader::text(std::string_view key) const {
  return read(key, &store::read_json_string);
}

Result<std::uint16_t> ArgReader::u16(std::string_view key) const {
  return read(key, &store::read_json_u16);
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  return read(key, &store::read_json_u32);
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto found = find(key, /*optional=*/true);
  if (!found) return Failure{found.error()};
  if (found.value() == nullptr) return std::optional<std::string>{};
  auto value = store::read_json_optional_string(*found.value());
  if (!value) return wrap(key, value.error());
  return value;
}

Result<store::AppSettings> decode_app_settings_arg(const ArgReader& args, std::string_view key) {
  auto found = args.find(key);
  if (!found) return Failure{found.error()};
  const json& value = *found.value();
  auto settings = value.is_array() ? store::read_app_settings_array(value)
                  : value.is_object()
                      ? store::read_app_settings_object(value)
                      : Result<store::AppSettings>(
                            Failure{store::invalid_json_type_text(value, "struct AppSettings")});
  if (!settings) return args.wrap(key, settings.error());
  return settings;
}

}  // namespace corvix::commands
