#pragma once
// The steps of a llama-server start, one by one: the wait's deadline, finding the program, the
// child's environment and the failure texts. The start (llama_server.cpp) is their one user in the
// program; tests check each step on its own. The rest of the program uses llama_server.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/app_folders.h"
#include "engine/process.h"

namespace corvix::engine {

/// File name of the server program.
inline constexpr const char* kServerProgram = "llama-server";
/// File name of a development copy of the server program, named after the target.
inline constexpr const char* kServerDevProgram = "llama-server-x86_64-unknown-linux-gnu";

/// The deadline of the readiness wait: whole seconds, and the model's size in decimal
/// gigabytes when it could be read.
struct StartupTimeout {
  std::uint64_t seconds = 0;
  std::optional<double> size_gb;

  bool operator==(const StartupTimeout&) const = default;
};

/// 45 s plus 12 s per started gigabyte of the model file, at most 300 s; 120 s with no size when
/// the file's metadata cannot be read.
StartupTimeout startup_timeout(const std::filesystem::path& model_path);

/// `dir`/`name` when it is an existing regular file, else the first `dir`/<sub-folder>/`name`
/// that is, in listing order. Looks exactly one level down.
std::optional<std::filesystem::path> find_in_dir(const std::filesystem::path& dir,
                                                 const std::string& name);

/// The first candidate that is an existing regular file (links followed).
std::optional<std::filesystem::path> first_existing_file(
    const std::vector<std::filesystem::path>& candidates);

/// The key the server is started with: the bearer token the page sends, a build setting. Empty
/// when the build sets none; the server then checks no key.
std::string_view inference_api_key();

/// The development folder fixed at build time (the source tree).
std::filesystem::path build_time_dev_dir();

/// The full path of the server program, looked for in the resource folder, the executable's
/// folder, their `bin` sub-folders and the development folders, or the not-found text.
Result<std::filesystem::path> locate_sidecar(const AppFolders& folders);
/// The same search with another development folder in place of the build-time one.
Result<std::filesystem::path> locate_sidecar(const AppFolders& folders,
                                             const std::filesystem::path& build_dev_dir);

/// Splits a PATH value at ":"; empty text yields one empty entry.
std::vector<std::string> split_path_list(const std::string& value);
/// Joins PATH entries with ":"; an entry holding ":" cannot be joined.
Result<std::string> join_path_list(const std::vector<std::string>& entries);
/// Whether two paths name the same place element by element (repeated and trailing separators
/// and "." elements do not count).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

/// Sets the child's working folder to the program's folder and puts that folder first on the
/// child's PATH unless PATH holds it already. `current_path` is this program's PATH (unset when
/// null). Answers the joining error's text when PATH cannot be built.
std::optional<std::string> prepare_sidecar_env(ProcessCommand& command,
                                               const std::filesystem::path& program,
                                               const char* current_path);
/// The same, reading this program's PATH.
std::optional<std::string> prepare_sidecar_env(ProcessCommand& command,
                                               const std::filesystem::path& program);

/// The text for a server that exited before it was ready.
std::string exit_text(std::uint32_t exit_code);
/// The text for a server that was not ready before the deadline.
std::string timeout_text(const StartupTimeout& timeout);

}  // namespace corvix::engine
