#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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

inline constexpr const char* kServerStarted = "Servidor iniciado correctamente.";
inline constexpr const char* kServerStopped = "Servidor detenido.";
inline constexpr const char* kServerAlreadyRunning = "El servidor ya está en ejecución.";
inline constexpr const char* kServerNotRunning = "El servidor no estaba en ejecución.";
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

/// The one slot for the inference server process: empty, claimed by a start in progress, or
/// holding the running server. Its lock is only held for short steps that never wait.
class LlamaState {
 public:
  enum class Phase { empty, claimed, holding };

  LlamaState() = default;
  LlamaState(const LlamaState&) = delete;
  LlamaState& operator=(const LlamaState&) = delete;

  Phase phase() const;
  /// The process id of the held server, or of the process a start is waiting for.
  std::optional<pid_t> process_id() const;

 private:
  friend class SlotAccess;

  mutable std::mutex mutex_;
  bool poisoned_ = false;
  bool closing_ = false;
  Phase phase_ = Phase::empty;
  /// The process a start is waiting for; the start owns it, this is only its id.
  pid_t starting_pid_ = -1;
  std::optional<ChildProcess> held_;
  /// Stopped processes not yet reaped (a stop does not wait for the process to go).
  std::vector<ChildProcess> ended_;
};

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

/// Pacing of the readiness wait. The defaults are the application's; tests shorten them.
struct StartPacing {
  /// Pause between readiness passes.
  std::chrono::milliseconds pass_interval{500};
  /// Longest time one probe may take (connect, send, read the answer's head); never longer than
  /// what is left of the deadline.
  std::chrono::milliseconds probe_limit{2000};
  /// Replaces the deadline computed from the model's size (the size is still reported).
  std::optional<std::chrono::milliseconds> deadline;
  /// Replaces the development folder fixed at build time.
  std::optional<std::filesystem::path> build_dev_dir;
};

/// Receives the answer of a start: "Servidor iniciado correctamente." or the failure's text.
using StartCompletion = std::function<void(Result<std::string>)>;

/// Locates and starts the server for one model, then waits until it answers on
/// 127.0.0.1:`port` and keeps it in `state`. The steps up to starting the process run inside this
/// call; the readiness wait runs on `executor` without holding any of its threads: the pause
/// between passes is a timer and the probes are asynchronous requests. `on_done` is called exactly
/// once, always from `executor` and never inside this call; after a failure no process of this
/// start is left. `state` must outlive the start.
///
/// The child is tied to the calling thread's life (see ChildProcess): call it from a long-lived
/// thread, such as a worker of the task runtime.
void start_llama_server_async(const boost::asio::any_io_executor& executor,
                              const AppFolders& folders, LlamaState& state,
                              const std::string& model_path,
                              const std::optional<std::string>& mmproj_path, std::uint16_t port,
                              std::uint32_t ctx_size, std::uint32_t n_gpu_layers,
                              std::uint32_t threads, StartCompletion on_done,
                              const StartPacing& pacing = {});

/// The same start, run to its end on the calling thread, which it blocks while it waits.
Result<std::string> start_llama_server(const AppFolders& folders, LlamaState& state,
                                       const std::string& model_path,
                                       const std::optional<std::string>& mmproj_path,
                                       std::uint16_t port, std::uint32_t ctx_size,
                                       std::uint32_t n_gpu_layers, std::uint32_t threads,
                                       const StartPacing& pacing = {});

/// Ends the held server by forced termination without waiting for it. Answers "Servidor
/// detenido." or "El servidor no estaba en ejecución.".
Result<std::string> stop_llama_server(LlamaState& state);

/// Called once as the application exits: ends a held server and one whose start is still
/// waiting; a start that finishes afterwards ends its process instead of keeping it.
void end_llama_server_on_exit(LlamaState& state);

}  // namespace corvix::engine
