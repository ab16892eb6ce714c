#include "shell/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>

namespace corvix::shell {

Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env) {
  std::filesystem::path base;
  const char* data_home = env("XDG_DATA_HOME");
  if (data_home != nullptr && std::filesystem::path(data_home).is_absolute()) {
    base = data_home;
  } else {
    const char* home = env("HOME");
    if (home == nullptr || *home == '\0') {
      if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
      }
    }
    if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute()) {
      return Failure{"unknown path: no home folder"};
    }
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / identifier;
}

Result<std::filesystem::path> executable_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Failure{"cannot resolve the executable: " + error.message()};
  return exe.parent_path();
}

}  // namespace corvix::shell
