#pragma once
// Running llama-server for the page: the one slot that holds the server, and its start and stop.
// The steps of a start, which only the start itself and its tests call one by one, are in
// llama_server_internal.h.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/app_folders.h"
#include "engine/process.h"

namespace corvix::engine {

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

/// Locates and starts the server for `args`, then waits until it answers on 127.0.0.1:`args.port`
/// and keeps it in `state`. The steps up to starting the process run inside this
/// call; the readiness wait runs on `executor` without holding any of its threads: the pause
/// between passes is a timer and the probes are asynchronous requests. `on_done` is called exactly
/// once, always from `executor` and never inside this call; after a failure no process of this
/// start is left. `state` must outlive the start.
///
/// The child is tied to the calling thread's life (see ChildProcess): call it from a long-lived
/// thread, such as a worker of the task runtime.
void start_llama_server_async(const boost::asio::any_io_executor& executor,
                              const AppFolders& folders, LlamaState& state, const StartArgs& args,
                              StartCompletion on_done, const StartPacing& pacing = {});

/// The same start, run to its end on the calling thread, which it blocks while it waits.
Result<std::string> start_llama_server(const AppFolders& folders, LlamaState& state,
                                       const StartArgs& args, const StartPacing& pacing = {});

/// Ends the held server by forced termination without waiting for it. Answers "Servidor
/// detenido." or "El servidor no estaba en ejecución.".
Result<std::string> stop_llama_server(LlamaState& state);

/// Called once as the application exits: ends a held server and one whose start is still
/// waiting; a start that finishes afterwards ends its process instead of keeping it.
void end_llama_server_on_exit(LlamaState& state);

}  // namespace corvix::engine
