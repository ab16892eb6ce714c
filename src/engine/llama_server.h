#pragma once
// Running llama-server for the page: a start that locates the program, picks a loopback port no
// other program holds, makes a fresh key, starts the child and waits until it is ready and ours
// (server_readiness.h); the stop; the watch that empties the slot when the held server ends by
// itself; and the end of everything at the application's exit. The slot is LlamaState
// (llama_state.h).

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/app_folders.h"
#include "engine/llama_state.h"
#include "engine/server_command.h"
#include "engine/server_program.h"

namespace corvix::engine {

inline constexpr const char* kServerStarted = "Servidor iniciado correctamente.";
inline constexpr const char* kServerStopped = "Servidor detenido.";

/// Pacing of the readiness wait. The defaults are the application's; tests shorten them.
struct StartPacing {
  /// Pause between readiness passes.
  std::chrono::milliseconds pass_interval{500};
  /// Longest time one probe may take (connect, send, read the answer's head); never longer than
  /// what is left of the deadline.
  std::chrono::milliseconds probe_limit{2000};
  /// Replaces the deadline computed from the model's size (the size is still reported).
  std::optional<std::chrono::milliseconds> deadline;
  /// Replaces the development folders this build searches.
  std::optional<DevSearch> dev_search;
};

/// Receives the answer of a start: the ready server's link, or the failure's text.
using StartCompletion = std::function<void(Result<ServerLink>)>;

/// Locates and starts the server for `args`, then waits until it is ready and keeps it in
/// `state`. The server listens on `args.port` when no other program holds that port, else on a
/// free loopback port; the link tells which, with the key the server demands. The steps up to
/// starting the process run inside this call; the readiness wait runs on `executor` without
/// holding any of its threads: the pause between passes is a timer and the probes are
/// asynchronous requests. `on_done` is called exactly once, always from `executor` and never
/// inside this call; after a failure no process of this start is left. Once stored, the server
/// is watched on `executor` until it ends: when it ends by itself the slot empties and those
/// waiting on it (LlamaState::on_exit) get the exit text. `state` must outlive the start and the
/// watch.
///
/// The child is tied to the calling thread's life (see ChildProcess): call it from a long-lived
/// thread, such as a worker of the task runtime.
void start_llama_server_async(const boost::asio::any_io_executor& executor,
                              const AppFolders& folders, LlamaState& state, const StartArgs& args,
                              StartCompletion on_done, const StartPacing& pacing = {});

/// The same start, run to its end on the calling thread, which it blocks while it waits. The
/// stored server is not watched: it stays in the slot until stopped, even once it has exited.
Result<ServerLink> start_llama_server(const AppFolders& folders, LlamaState& state,
                                      const StartArgs& args, const StartPacing& pacing = {});

/// Ends the held server by forced termination without waiting for it. Answers "Servidor
/// detenido." or "El servidor no estaba en ejecución.".
Result<std::string> stop_llama_server(LlamaState& state);

/// Called once as the application exits: ends a held server and one whose start is still
/// waiting; a start that finishes afterwards ends its process instead of keeping it.
void end_llama_server_on_exit(LlamaState& state);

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

/// The text for a server that exited before it was ready.
std::string exit_text(std::uint32_t exit_code);
/// The text for a held server that ended by itself.
std::string ended_text(std::uint32_t exit_code);
/// The text for a server that was not ready before the deadline.
std::string timeout_text(const StartupTimeout& timeout);
/// The text for a start whose port another program listened on until the deadline.
std::string stranger_text(std::uint16_t port);

}  // namespace corvix::engine
