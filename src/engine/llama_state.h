#pragma once
// The one slot that holds the inference server: empty, claimed by a start in progress, or holding
// the running server together with the way the page reaches it (its port and key). Its lock is
// only held for short steps that never wait. The steps are taken by the start, the stop, the
// watch on the held server and the application's exit (llama_server.h); the rest of the program
// only reads the slot.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "engine/process.h"

namespace corvix::engine {

inline constexpr const char* kServerAlreadyRunning = "El servidor ya está en ejecución.";
inline constexpr const char* kServerNotRunning = "El servidor no estaba en ejecución.";
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr const char* kClosing =
    "Error al iniciar llama-server: la aplicacion se esta cerrando.";

/// How the page reaches a ready server: the loopback port it listens on, the key it demands and
/// the number that names this run of the server (a new one for every start).
struct ServerLink {
  std::uint16_t port = 0;
  std::string api_key;
  std::uint64_t server_id = 0;
};

/// Told once what became of a server: the text of its exit when it ended by itself, nothing when
/// it was stopped, the application is closing, or the slot never held it.
using ExitNotice = std::function<void(std::optional<std::string> exit_text)>;

class LlamaState {
 public:
  enum class Phase { empty, claimed, holding };

  LlamaState() = default;
  LlamaState(const LlamaState&) = delete;
  LlamaState& operator=(const LlamaState&) = delete;

  Phase phase() const;
  /// The process id of the held server, or of the process a start is waiting for.
  std::optional<pid_t> process_id() const;
  /// The held server's link.
  std::optional<ServerLink> link() const;

  // ---- the steps of a start ----

  /// Check and claim: the slot must be empty. Fails with "El servidor ya está en ejecución." (or
  /// the closing text once the application is ending).
  Status claim();
  /// Records the process a start waits for, so that the application's exit can end it.
  Status note_started(pid_t pid);
  /// The start is about to end its process: the exit step must not signal that id any more.
  void forget_started();
  /// A failed start leaves the slot empty again.
  void release_claim();
  /// Puts the ready process into the slot with its port and key, and names it with a new server
  /// number; answers the link. On failure the caller still owns the process.
  Result<ServerLink> store(ChildProcess& child, std::uint16_t port, std::string api_key);

  // ---- after the start ----

  /// Takes the held process out and ends it without waiting for it to go. Fails with "El
  /// servidor no estaba en ejecución." when nothing is held.
  Status stop();
  /// The held server `server_id` has exited by itself: empties the slot, reaps the process and
  /// tells those waiting on it the text `describe` makes of its exit code. Does nothing when the
  /// slot no longer holds that server or it has not exited.
  void note_exit(std::uint64_t server_id,
                 const std::function<std::string(std::uint32_t exit_code)>& describe);
  /// Calls `notice` once when server `server_id` ends: at once when it has ended already (with its
  /// exit text when it ended by itself and was the last one to), later from the step that ends it.
  void on_exit(std::uint64_t server_id, ExitNotice notice);

  /// Called once as the application exits: ends a held server and one whose start is still
  /// waiting; a start that finishes afterwards ends its process instead of keeping it.
  void end_all();

 private:
  class Locked;
  void reap_ended();
  /// Hands the waiters of `server_id` out of the slot, to be told outside the lock.
  std::vector<ExitNotice> take_waiters(std::uint64_t server_id);

  mutable std::mutex mutex_;
  bool poisoned_ = false;
  bool closing_ = false;
  Phase phase_ = Phase::empty;
  /// The process a start is waiting for; the start owns it, this is only its id.
  pid_t starting_pid_ = -1;
  std::optional<ChildProcess> held_;
  ServerLink held_link_;
  std::uint64_t last_server_id_ = 0;
  /// The last server that ended by itself, and the text of its exit.
  std::uint64_t exited_id_ = 0;
  std::string exited_text_;
  std::vector<std::pair<std::uint64_t, ExitNotice>> waiters_;
  /// Stopped processes not yet reaped (a stop does not wait for the process to go).
  std::vector<ChildProcess> ended_;
};

}  // namespace corvix::engine
