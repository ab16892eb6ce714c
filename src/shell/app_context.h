#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/page_files.h"
#include "shell/permissions.h"

namespace corvix::shell {

/// A window the shell creates at start.
struct WindowConfig {
  std::string label;
  /// The page shown, a path under the application's own scheme.
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  /// Names the application-data folder.
  std::string identifier;
  std::vector<WindowConfig> windows;
};

/// An image as rows of RGBA pixels, top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

/// Everything the shell needs to know about the application, fixed at build time.
struct AppContext {
  AppConfig config;
  std::vector<PermissionGrant> grants;
  PageFiles page_files;
  RgbaImage default_window_icon;
};

}  // namespace corvix::shell
