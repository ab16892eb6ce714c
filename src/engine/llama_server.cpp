#include "engine/llama_server.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>

#include "engine/loopback_ports.h"
#include "engine/server_key.h"
#include "engine/server_readiness.h"

namespace corvix::engine {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kStartFailed = "Error al iniciar llama-server: ";
/// How often a held server is looked at when the system offers no process descriptor to wait on.
constexpr std::chrono::milliseconds kExitPollInterval{250};

bool is_existing_regular_file(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

std::string exit_code_text(std::uint32_t exit_code) {
  std::string code = "exit code: ";
  if ((exit_code & 0x80000000u) == 0) return code + std::to_string(exit_code);
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, exit_code, 16).ptr;
  return code + "0x" + std::string(digits, end);
}

/// A descriptor that becomes readable when the process ends, or -1 when the system has none.
int open_process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

/// Watches one held server until it ends, without holding a thread: a wait on the process's own
/// descriptor, or a timer where the system has none. When the server ends by itself, the slot
/// empties and its waiters learn the exit text; a stop (or a later server) leaves nothing to do.
class ExitWatch : public std::enable_shared_from_this<ExitWatch> {
 public:
  ExitWatch(const asio::any_io_executor& executor, LlamaState& state, std::uint64_t server_id,
            int descriptor)
      : state_(state), server_id_(server_id), descriptor_(executor), timer_(executor) {
    if (descriptor < 0) return;
    boost::system::error_code error;
    descriptor_.assign(descriptor, error);
    if (error) ::close(descriptor);  // watched by the timer instead
  }

  void begin() {
    if (descriptor_.is_open()) {
      descriptor_.async_wait(
          asio::posix::descriptor_base::wait_read,
          [self = shared_from_this()](boost::system::error_code) { self->look(); });
      return;
    }
    timer_.expires_after(kExitPollInterval);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code) {
      self->look();
      const auto link = self->state_.link();
      if (link && link->server_id == self->server_id_) self->begin();
    });
  }

 private:
  void look() {
    try {
      state_.note_exit(server_id_, &ended_text);
    } catch (const std::exception&) {
      // A failure here leaves the server in the slot; the user can still stop it.
    }
  }

  LlamaState& state_;
  std::uint64_t server_id_;
  asio::posix::stream_descriptor descriptor_;
  asio::steady_timer timer_;
};

/// What a start has launched: the process, and the port and key it serves with.
struct Launched {
  ChildProcess child;
  std::uint16_t port;
  std::string api_key;
};

/// The port the server takes: the asked one when no other program holds it, else a free one.
Result<std::uint16_t> choose_port(std::uint16_t asked) {
  if (port_is_free(asked)) return asked;
  auto free = free_loopback_port();
  if (!free) return Failure{kStartFailed + ("no hay un puerto local libre: " + free.error())};
  return free;
}

/// The steps between the claim and the wait: locate, check the projector, pick the port, make
/// the key, build the command and start the process. Leaves no process behind on failure.
Result<Launched> launch(const AppFolders& folders, LlamaState& state, const StartArgs& args,
                        const StartPacing& pacing) {
  auto located =
      locate_sidecar(folders, pacing.dev_search ? *pacing.dev_search : DevSearch::of_this_build());
  if (!located) return Failure{located.error()};
  std::error_code absolute_error;
  fs::path program = fs::absolute(located.value(), absolute_error);
  if (absolute_error) program = located.value();

  if (args.mmproj_path && !is_existing_regular_file(*args.mmproj_path)) {
    return Failure{"No se encontro el archivo mmproj para vision: " + *args.mmproj_path};
  }
  auto port = choose_port(args.port);
  if (!port) return Failure{port.error()};
  auto key = new_server_key();
  if (!key)
    return Failure{kStartFailed + ("no se pudo crear la clave del servidor: " + key.error())};
  auto command = server_command(program, args, port.value(), key.value());
  if (!command) return Failure{command.error()};

  auto spawned = ChildProcess::spawn(command.value());
  if (!spawned) return Failure{kStartFailed + spawned.error()};
  ChildProcess child = std::move(spawned).value();
  if (auto noted = state.note_started(child.id()); !noted) {
    child.kill_and_reap();
    return Failure{noted.error()};
  }
  return Launched{std::move(child), port.value(), std::move(key).value()};
}

/// The readiness wait of one start, run as passes on a strand of the runtime. Between passes the
/// operation is suspended on a timer and during a probe on its request, so no thread is held.
/// It owns the started process until the process is stored or ended, and it answers `on_done`
/// exactly once. Dropped unfinished (its runtime stopped), it ends the process and frees the slot
/// without answering.
class StartWait : public std::enable_shared_from_this<StartWait> {
 public:
  StartWait(const asio::any_io_executor& strand, LlamaState& state, Launched launched,
            StartupTimeout timeout, Clock::duration deadline, const StartPacing& pacing, bool watch,
            StartCompletion on_done)
      : strand_(strand),
        timer_(strand),
        state_(state),
        child_(std::move(launched.child)),
        port_(launched.port),
        api_key_(std::move(launched.api_key)),
        timeout_(std::move(timeout)),
        deadline_(deadline),
        probe_limit_(pacing.probe_limit),
        pass_interval_(pacing.pass_interval),
        watch_(watch),
        on_done_(std::move(on_done)),
        started_(Clock::now()) {}

  StartWait(const StartWait&) = delete;
  StartWait& operator=(const StartWait&) = delete;

  ~StartWait() {
    if (finished_) return;
    state_.forget_started();
    child_.kill_and_reap();
    state_.release_claim();
  }

  /// Schedules the first pass at once.
  void begin() {
    asio::post(strand_, [self = shared_from_this()] { self->step([&] { self->pass(); }); });
  }

 private:
  /// Runs one piece of the wait; a failure escaping it ends the start with its text. The answer,
  /// once there is one, is handed over outside the guarded piece.
  template <class Piece>
  void step(Piece&& piece) {
    try {
      piece();
    } catch (const std::exception& error) {
      if (!finished_) fail(kStartFailed + std::string(error.what()));
    } catch (...) {
      if (!finished_) fail(kStartFailed + std::string("unknown error"));
    }
    if (outcome_) {
      StartCompletion on_done = std::move(on_done_);
      Result<ServerLink> outcome = std::move(*outcome_);
      outcome_.reset();
      on_done(std::move(outcome));
    }
  }

  void pass() {
    if (Clock::now() - started_ >= deadline_) {
      return fail(saw_stranger_ ? stranger_text(port_) : timeout_text(timeout_));
    }
    if (exited()) return;
    check_readiness(strand_, child_.id(), port_, api_key_, left(),
                    [self = shared_from_this()](Readiness found) {
                      self->step([&] { self->after_check(found); });
                    });
  }

  /// Whether the process has exited (or cannot be asked); the start has then failed.
  bool exited() {
    auto exited = child_.try_wait();
    if (!exited) {
      fail(exited.error());
      return true;
    }
    if (exited.value()) {
      fail(exit_text(*exited.value()));
      return true;
    }
    return false;
  }

  void after_check(Readiness found) {
    saw_stranger_ = found == Readiness::stranger;
    if (found == Readiness::ready) {
      if (!exited()) store();
      return;
    }
    timer_.expires_after(pass_interval_);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code) {
      self->step([&] { self->pass(); });
    });
  }

  /// What one probe may take: its own limit, never more than what is left of the deadline.
  Clock::duration left() const {
    return std::min<Clock::duration>(probe_limit_, deadline_ - (Clock::now() - started_));
  }

  void store() {
    // Opened while the process is still ours and unreaped, so the descriptor names this process.
    const int descriptor = watch_ ? open_process_descriptor(child_.id()) : -1;
    auto stored = state_.store(child_, port_, api_key_);
    if (!stored) {
      if (descriptor >= 0) ::close(descriptor);
      return fail(stored.error());
    }
    if (watch_) {
      std::make_shared<ExitWatch>(strand_, state_, stored.value().server_id, descriptor)->begin();
    }
    complete(std::move(stored).value());
  }

  void fail(std::string text) {
    state_.forget_started();
    child_.kill_and_reap();
    complete(Failure{std::move(text)});
  }

  void complete(Result<ServerLink> outcome) {
    finished_ = true;
    state_.release_claim();
    outcome_.emplace(std::move(outcome));
  }

  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  LlamaState& state_;
  ChildProcess child_;
  std::uint16_t port_;
  std::string api_key_;
  StartupTimeout timeout_;
  Clock::duration deadline_;
  Clock::duration probe_limit_;
  std::chrono::milliseconds pass_interval_;
  bool watch_;
  StartCompletion on_done_;
  Clock::time_point started_;
  bool finished_ = false;
  bool saw_stranger_ = false;
  std::optional<Result<ServerLink>> outcome_;
};

void start(const asio::any_io_executor& executor, const AppFolders& folders, LlamaState& state,
           const StartArgs& args, StartCompletion on_done, const StartPacing& pacing, bool watch) {
  std::optional<Result<ServerLink>> early;
  if (auto claimed = state.claim(); !claimed) {
    early.emplace(Failure{claimed.error()});
  } else {
    try {
      auto launched = launch(folders, state, args, pacing);
      if (launched) {
        StartupTimeout timeout = startup_timeout(args.model_path);
        Clock::duration deadline = std::chrono::seconds(timeout.seconds);
        if (pacing.deadline) {
          deadline = *pacing.deadline;
          timeout.seconds = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
        }
        auto wait = std::make_shared<StartWait>(asio::make_strand(executor), state,
                                                std::move(launched).value(), std::move(timeout),
                                                deadline, pacing, watch, on_done);
        wait->begin();
        return;
      }
      early.emplace(Failure{launched.error()});
    } catch (const std::exception& error) {
      early.emplace(Failure{kStartFailed + std::string(error.what())});
    }
    state.release_claim();
  }
  asio::post(executor, [on_done = std::move(on_done), outcome = std::move(*early)]() mutable {
    on_done(std::move(outcome));
  });
}

}  // namespace

void start_llama_server_async(const asio::any_io_executor& executor, const AppFolders& folders,
                              LlamaState& state, const StartArgs& args, StartCompletion on_done,
                              const StartPacing& pacing) {
  start(executor, folders, state, args, std::move(on_done), pacing, true);
}

Result<ServerLink> start_llama_server(const AppFolders& folders, LlamaState& state,
                                      const StartArgs& args, const StartPacing& pacing) {
  asio::io_context io;
  std::optional<Result<ServerLink>> outcome;
  start(
      io.get_executor(), folders, state, args,
      [&outcome](Result<ServerLink> answer) { outcome.emplace(std::move(answer)); }, pacing, false);
  io.run();
  if (!outcome) return Failure{kStartFailed + std::string("la espera no termino.")};
  return std::move(*outcome);
}

Result<std::string> stop_llama_server(LlamaState& state) {
  if (auto stopped = state.stop(); !stopped) return Failure{stopped.error()};
  return std::string(kServerStopped);
}

void end_llama_server_on_exit(LlamaState& state) {
  state.end_all();
}

StartupTimeout startup_timeout(const fs::path& model_path) {
  struct stat info;
  if (::stat(model_path.c_str(), &info) != 0) return {120, std::nullopt};
  const double size_gb = static_cast<double>(info.st_size) / 1'000'000'000.0;
  const auto started_gb = static_cast<std::uint64_t>(std::ceil(size_gb));
  return {std::min<std::uint64_t>(45 + 12 * started_gb, 300), size_gb};
}

std::string exit_text(std::uint32_t exit_code) {
  std::string text =
      "llama-server termino antes de quedar listo (codigo: " + exit_code_text(exit_code) + ").";
  if (exit_code == 0xC0000135u) {
    text +=
        " Windows reporto que falta una DLL o dependencia del motor local. Reinstala Corvix o usa "
        "el instalador actualizado; si persiste, instala Microsoft Visual C++ Redistributable "
        "2015-2022 x64.";
  }
  return text;
}

std::string ended_text(std::uint32_t exit_code) {
  return "llama-server se detuvo de forma inesperada (codigo: " + exit_code_text(exit_code) +
         "). Inicia el motor de nuevo para seguir conversando.";
}

std::string timeout_text(const StartupTimeout& timeout) {
  std::string size;
  if (timeout.size_gb) {
    char digits[64];
    // Locale-independent: the decimal point is always ".".
    auto end =
        std::to_chars(digits, digits + sizeof digits, *timeout.size_gb, std::chars_format::fixed, 1)
            .ptr;
    size = " Modelo detectado: " + std::string(digits, end) + " GB.";
  }
  return "llama-server no respondio a tiempo en el puerto esperado despues de " +
         std::to_string(timeout.seconds) + " segundos." + size +
         " Si el modelo es grande, puede seguir cargando mas lento de lo normal o quedarse sin "
         "memoria. Prueba esperar mas, bajar GPU layers o usar un modelo mas pequeno.";
}

std::string stranger_text(std::uint16_t port) {
  return "Otro programa escucha en el puerto " + std::to_string(port) +
         " de este equipo y llama-server no pudo quedar listo en el; no se le envio nada. Cierra "
         "ese programa e inicia el motor de nuevo.";
}

}  // namespace corvix::engine
