#pragma once

#include <string_view>

#include "common/json_read.h"
#include "common/result.h"
#include "store/settings.h"

namespace corvix::commands {

// Arguments are decoded by corvix::ArgReader (common/json_read.h), shared with the plug-ins.

/// Reads the `settings` argument: a JSON array by position (read_app_settings_array), a JSON object
/// by key (read_app_settings_object); any other value fails with "invalid type: {found}, expected
/// struct AppSettings". Failures come back wrapped like every other argument's.
Result<store::AppSettings> decode_app_settings_arg(const ArgReader& args,
                                                   std::string_view key = "settings");

}  // namespace corvix::commands
