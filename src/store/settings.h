#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"

namespace corvix::store {

/// One field of AppSettings: its JSON key and its member.
template <class Record, class Member>
struct SettingsField {
  std::string_view key;
  Member Record::*member;
};

/// The user's preferences, stored as one JSON text in the table app_settings under the key
/// 'app_settings'. No value is range-checked: whatever the page sends in the right JSON kind is
/// stored and answered. The record's shape is its `fields()` table: the JSON keys in their order
/// (the field numbers 0 to 9) and the members; the readers and the writer are driven by it, each
/// member's type choosing how its value is read and written.
struct AppSettings {
  std::optional<std::string> models_directory;
  std::optional<std::string> last_model_path;
  std::vector<std::string> recent_model_paths;
  double temperature = 0.7;
  double top_p = 0.95;
  std::int64_t max_tokens = 1024;
  std::int64_t context_size = 4096;
  std::int64_t gpu_layers = 99;
  std::int64_t threads = 8;
  std::string response_mode = "fast";  // the page uses "fast" and "reasoning"

  bool operator==(const AppSettings&) const = default;

  static constexpr auto fields() {
    using R = AppSettings;
    return std::tuple{
        SettingsField<R, std::optional<std::string>>{"modelsDirectory", &R::models_directory},
        SettingsField<R, std::optional<std::string>>{"lastModelPath", &R::last_model_path},
        SettingsField<R, std::vector<std::string>>{"recentModelPaths", &R::recent_model_paths},
        SettingsField<R, double>{"temperature", &R::temperature},
        SettingsField<R, double>{"topP", &R::top_p},
        SettingsField<R, std::int64_t>{"maxTokens", &R::max_tokens},
        SettingsField<R, std::int64_t>{"contextSize", &R::context_size},
        SettingsField<R, std::int64_t>{"gpuLayers", &R::gpu_layers},
        SettingsField<R, std::int64_t>{"threads", &R::threads},
        SettingsField<R, std::string>{"responseMode", &R::response_mode}};
  }
};

/// The JSON keys of AppSettings, by field number.
inline constexpr auto kAppSettingsKeys = std::apply(
    [](const auto&... fields) {
      return std::array<std::string_view, sizeof...(fields)>{fields.key...};
    },
    AppSettings::fields());

/// The record of defaults: no folder, no model, no recent models, 0.7, 0.95, 1024, 4096, 99, 8,
/// "fast".
AppSettings default_app_settings();

/// The field number (0 to 9) of a key equal to one of kAppSettingsKeys byte for byte; no value
/// for every other key, which the readers skip.
std::optional<std::size_t> app_settings_field_index(std::string_view key);

/// Appends the record as one compact JSON object with the ten keys in order: an absent text as
/// null, floats in their shortest round-trip form with a fraction or exponent (0.7, 1.0),
/// integers in plain decimal. A float that is not finite is written as null (never stored: see
/// save_app_settings).
void serialize_app_settings(std::string& out, const AppSettings& settings);

// The readers. Each value is read as common/json_read.h describes (texts may be null for
// modelsDirectory and lastModelPath; recentModelPaths is a list of strings; temperature and topP
// take any number; the four counts take only integers within the signed 64-bit range; responseMode
// is a string). Fields not given take their defaults; the first value that does not read ends the
// reading with its description.

/// Reads the stored JSON text: an object (keys mapped by app_settings_field_index, unknown keys
/// skipped whatever their value, a repeated key failing with "duplicate field `{key}`") or an
/// array (fields by position; an eleventh element fails with "trailing characters"), with only
/// whitespace around it. Another top-level value fails with "invalid type: {found}, expected
/// struct AppSettings"; syntax errors carry the JSON parser's description. Every failure text ends
/// with " at line {} column {}", both counted from 1 (bytes within the line).
Result<AppSettings> parse_app_settings(std::string_view text);

/// Reads a parsed JSON object. Another kind of value fails with "invalid type: {found}, expected
/// struct AppSettings".
Result<AppSettings> read_app_settings_object(const nlohmann::json& object);

/// Reads a parsed JSON array, fields by position. More than ten elements fail with "invalid length
/// {count}, expected fewer elements in array" (after the first ten have been read). Another kind
/// of value fails with "invalid type: {found}, expected struct AppSettings".
Result<AppSettings> read_app_settings_array(const nlohmann::json& array);

/// Stores the record (insert or replace of the one settings row) and gives it back unchanged.
/// Failures: "Failed to serialize settings: {}", "Failed to save settings: {}".
Result<AppSettings> save_app_settings(const DbPool& pool, const AppSettings& settings);

/// The stored record; when none is stored yet, the defaults after storing them.
/// Failures: "Failed to load app settings: {}", "Invalid settings payload: {}" (the stored text is
/// left as it is), or the failure of save_app_settings.
Result<AppSettings> get_app_settings(const DbPool& pool);

/// Replaces the stored record with `settings` and answers it as stored.
Result<AppSettings> update_app_settings(const DbPool& pool, const AppSettings& settings);

}  // namespace corvix::store
