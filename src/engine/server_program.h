#pragma once
// Where the inference server program is found on disk: beside the application (its resource
// folder, its executable's folder and their `bin` sub-folders) and, in a development build only,
// in the development trees (a checkout next to the build, and the source folder the build was
// made from). A release build never runs a program from a development folder: such a folder may
// later be removed and taken over by another user.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/app_folders.h"

namespace corvix::engine {

/// File name of the server program.
inline constexpr const char* kServerProgram = "llama-server";
/// File name of a development copy of the server program, named after the target.
inline constexpr const char* kServerDevProgram = "llama-server-x86_64-unknown-linux-gnu";

/// Which development folders a search looks in.
struct DevSearch {
  /// Whether the development folders are searched at all.
  bool enabled = false;
  /// The folder fixed at build time (its `bin` sub-folder is searched); none when empty.
  std::filesystem::path build_dir;

  /// What this build does: enabled, with the source folder, only in a development build.
  static DevSearch of_this_build();
};

/// `dir`/`name` when it is an existing regular file, else the first `dir`/<sub-folder>/`name`
/// that is, in listing order. Looks exactly one level down.
std::optional<std::filesystem::path> find_in_dir(const std::filesystem::path& dir,
                                                 const std::string& name);

/// The first candidate that is an existing regular file (links followed).
std::optional<std::filesystem::path> first_existing_file(
    const std::vector<std::filesystem::path>& candidates);

/// The full path of the server program, looked for in the resource folder, the executable's
/// folder and their `bin` sub-folders, then (when `dev` is enabled) the development folders; or
/// the not-found text.
Result<std::filesystem::path> locate_sidecar(const AppFolders& folders, const DevSearch& dev);
/// The same search as this build makes it.
Result<std::filesystem::path> locate_sidecar(const AppFolders& folders);

}  // namespace corvix::engine
