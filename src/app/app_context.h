#pragma once

#include "shell/app_context.h"

namespace corvix::app {

inline constexpr const char* kIdentifier = "com.vrek.quillmere";
inline constexpr const char* kProductName = "Corvix";
inline constexpr const char* kVersion = "0.1.0";

/// The application context: configuration, the window "main", its permission grant, the
/// embedded page files and the default window icon. Fixed at build time.
shell::AppContext build_app_context();

}  // namespace corvix::app
