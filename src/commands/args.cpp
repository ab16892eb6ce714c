#include "commands/args.h"

namespace corvix::commands {
using nlohmann::json;

Result<store::AppSettings> decode_app_settings_arg(const ArgReader& args, std::string_view key) {
  auto found = args.find(key);
  if (!found) return Failure{found.error()};
  const json& value = *found.value();
  auto settings = value.is_array()    ? store::read_app_settings_array(value)
                  : value.is_object() ? store::read_app_settings_object(value)
                                      : Result<store::AppSettings>(Failure{
                                            invalid_json_type_text(value, "struct AppSettings")});
  if (!settings) return args.wrap(key, settings.error());
  return settings;
}

}  // namespace corvix::commands
