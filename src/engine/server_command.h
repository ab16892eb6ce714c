#pragma once
// The command a server is started with: its command line (-m, --port, -c, -ngl, -t and, with a
// projector, --mmproj, nothing else), its working folder, its PATH and its key. The key goes into
// the child's environment, which only this user can read, never onto its command line, which
// every local user can.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/process.h"

namespace corvix::engine {

/// The environment variable from which the server takes its key.
inline constexpr const char* kApiKeyVariable = "LLAMA_API_KEY";

/// What one start is for, as the page asks for it: the model file and its vision projector (none
/// when null), and the server's port, context size, GPU layers and threads. No range is checked.
struct StartArgs {
  std::string model_path;
  std::optional<std::string> mmproj_path;
  std::uint16_t port = 0;
  std::uint32_t ctx_size = 0;
  std::uint32_t n_gpu_layers = 0;
  std::uint32_t threads = 0;
};

/// The command that starts `program` for `args` on `port` (which may differ from the port the
/// page asked for) with `key`, its environment prepared by prepare_sidecar_env. Fails with
/// "No se pudo preparar el entorno de llama-server: {}" when PATH cannot be built.
Result<ProcessCommand> server_command(const std::filesystem::path& program, const StartArgs& args,
                                      std::uint16_t port, const std::string& key);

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

}  // namespace corvix::engine
