#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace corvix::shell {

/// Reads an environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

/// The application-data folder: $XDG_DATA_HOME (when set to an absolute path) or ~/.local/share,
/// joined with the application identifier.
Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env);

/// The folder of the running executable.
Result<std::filesystem::path> executable_dir();

}  // namespace corvix::shell
