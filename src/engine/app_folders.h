#pragma once

#include <filesystem>

namespace corvix::engine {

/// How the shell describes the application's folders.
struct AppFolders {
  /// Where the bundled resources live (the executable's folder on this platform).
  std::filesystem::path resource_dir;
  /// The folder holding the running executable.
  std::filesystem::path exe_dir;
};

}  // namespace corvix::engine
