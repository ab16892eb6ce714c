#include "engine/llama_server.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>

#include "engine/llama_server_internal.h"

#ifndef CORVIX_SOURCE_DIR
#define CORVIX_SOURCE_DIR ""
#endif
#ifndef CORVIX_INFERENCE_TOKEN
#define CORVIX_INFERENCE_TOKEN ""
#endif

namespace corvix::engine {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

/// The development tree's native-source folder, looked for beside the folder two levels above the
/// executable's folder (an out-of-tree build next to a checkout named after the project).
constexpr const char* kDevSourceFolder = "corvix";
constexpr const char* kBinFolder = "bin";
/// The environment variable from which the server takes its API key.
constexpr const char* kApiKeyVariable = "LLAMA_API_KEY";
constexpr const char* kClosing = "Error al iniciar llama-server: la aplicacion se esta cerrando.";

bool is_existing_regular_file(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

bool is_existing_folder(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

/// The parent folder as path operations give it: nothing for an empty path or a bare root.
std::optional<fs::path> parent_folder(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::string not_found_text() {
  return std::string("No se encontro el sidecar de llama-server. Se esperaba el programa ") +
         kServerProgram + " empaquetado junto a la aplicacion, o un archivo de desarrollo en " +
         kDevSourceFolder + "/" + kBinFolder + "/" + kServerDevProgram + ".";
}

/// One readiness probe: GET `target` on 127.0.0.1:`port`, ready on a 2xx status. Only the
/// answer's head is read. The whole exchange is cut short after its limit, so a peer that accepts
/// and never answers cannot hold the wait. Nothing blocks: each step is an asynchronous operation.
class Probe : public std::enable_shared_from_this<Probe> {
 public:
  using Verdict = std::function<void(bool ready)>;

  /// Sends the probe and hands its verdict to `verdict`; a limit already spent answers "not
  /// ready" at once, inside this call.
  static void send(const asio::any_io_executor& executor, std::uint16_t port, const char* target,
                   Clock::duration limit, Verdict verdict) {
    if (limit <= Clock::duration::zero()) return verdict(false);
    std::shared_ptr<Probe> probe(new Probe(executor, port, target, std::move(verdict)));
    probe->stream_.expires_after(limit);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    probe->stream_.async_connect(endpoint, [probe](beast::error_code error) {
      if (error) return probe->finish(false);
      http::async_write(probe->stream_, probe->request_,
                        [probe](beast::error_code error, std::size_t) {
                          if (error) return probe->finish(false);
                          probe->read_head();
                        });
    });
  }

 private:
  Probe(const asio::any_io_executor& executor, std::uint16_t port, const char* target,
        Verdict verdict)
      : stream_(executor), request_{http::verb::get, target, 11}, verdict_(std::move(verdict)) {
    request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  }

  void read_head() {
    http::async_read_header(stream_, buffer_, parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->finish(false);
                              const unsigned status = self->parser_.get().result_int();
                              self->finish(status >= 200 && status <= 299);
                            });
  }

  void finish(bool ready) {
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    Verdict verdict = std::move(verdict_);
    verdict(ready);
  }

  beast::tcp_stream stream_;
  http::request<http::empty_body> request_;
  beast::flat_buffer buffer_;
  http::response_parser<http::empty_body> parser_;
  Verdict verdict_;
};

}  // namespace

/// The steps that touch the slot, each under the lock and each short.
class SlotAccess {
 public:
  /// Check and claim: the slot must be empty.
  static Status claim(LlamaState& state) {
    Locked locked(state);
    if (state.poisoned_) return Failure{kPoisonedLock};
    reap_ended(state);
    if (state.closing_) return Failure{kClosing};
    if (state.phase_ != LlamaState::Phase::empty) return Failure{kServerAlreadyRunning};
    state.phase_ = LlamaState::Phase::claimed;
    state.starting_pid_ = -1;
    return Done{};
  }

  /// Records the process a start waits for, so that the application's exit can end it.
  static Status note_started(LlamaState& state, pid_t pid) {
    Locked locked(state);
    if (state.closing_) return Failure{kClosing};
    state.starting_pid_ = pid;
    return Done{};
  }

  /// The start is about to end its process: the exit step must not signal that id any more.
  static void forget_started(LlamaState& state) {
    Locked locked(state);
    state.starting_pid_ = -1;
  }

  /// A failed start leaves the slot empty again.
  static void release_claim(LlamaState& state) {
    Locked locked(state);
    if (state.phase_ == LlamaState::Phase::claimed) state.phase_ = LlamaState::Phase::empty;
    state.starting_pid_ = -1;
  }

  /// Puts the ready process into the slot; on failure the caller still owns it.
  static Status store(LlamaState& state, ChildProcess& child) {
    Locked locked(state);
    if (state.poisoned_) return Failure{kPoisonedLock};
    if (state.closing_) return Failure{kClosing};
    state.held_.emplace(std::move(child));
    state.phase_ = LlamaState::Phase::holding;
    state.starting_pid_ = -1;
    return Done{};
  }

  /// Takes the held process out and ends it without waiting for it to go.
  static Status stop(LlamaState& state) {
    Locked locked(state);
    if (state.poisoned_) return Failure{kPoisonedLock};
    reap_ended(state);
    if (state.phase_ != LlamaState::Phase::holding || !state.held_) {
      return Failure{kServerNotRunning};
    }
    ChildProcess child = std::move(*state.held_);
    state.held_.reset();
    state.phase_ = LlamaState::Phase::empty;
    child.kill();
    if (!child.try_reap()) state.ended_.push_back(std::move(child));
    return Done{};
  }

  static void end_all(LlamaState& state) {
    std::optional<ChildProcess> held;
    std::vector<ChildProcess> ended;
    {
      Locked locked(state);
      state.closing_ = true;
      if (state.held_) {
        held.emplace(std::move(*state.held_));
        state.held_.reset();
        state.phase_ = LlamaState::Phase::empty;
      }
      // The waiting start owns its process and reaps it; it sees the end at its next pass.
      if (state.starting_pid_ > 0) ::kill(state.starting_pid_, SIGKILL);
      ended.swap(state.ended_);
    }
    if (held) held->kill_and_reap();
    for (auto& child : ended) child.kill_and_reap();
  }

  static LlamaState::Phase phase(const LlamaState& state) {
    std::lock_guard lock(state.mutex_);
    return state.phase_;
  }

  static std::optional<pid_t> process_id(const LlamaState& state) {
    std::lock_guard lock(state.mutex_);
    if (state.held_ && state.held_->id() > 0) return state.held_->id();
    if (state.starting_pid_ > 0) return state.starting_pid_;
    return std::nullopt;
  }

 private:
  /// Holds the lock; a failure that escapes while it is held leaves the lock broken.
  class Locked {
   public:
    explicit Locked(LlamaState& state)
        : state_(state), lock_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Locked() {
      if (std::uncaught_exceptions() > exceptions_) state_.poisoned_ = true;
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    LlamaState& state_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
  };

  static void reap_ended(LlamaState& state) {
    std::erase_if(state.ended_, [](ChildProcess& child) { return child.try_reap(); });
  }
};

LlamaState::Phase LlamaState::phase() const {
  return SlotAccess::phase(*this);
}

std::optional<pid_t> LlamaState::process_id() const {
  return SlotAccess::process_id(*this);
}

StartupTimeout startup_timeout(const fs::path& model_path) {
  struct stat info;
  if (::stat(model_path.c_str(), &info) != 0) return {120, std::nullopt};
  const double size_gb = static_cast<double>(info.st_size) / 1'000'000'000.0;
  const auto started_gb = static_cast<std::uint64_t>(std::ceil(size_gb));
  return {std::min<std::uint64_t>(45 + 12 * started_gb, 300), size_gb};
}

std::optional<fs::path> find_in_dir(const fs::path& dir, const std::string& name) {
  const fs::path direct = dir / name;
  if (is_existing_regular_file(direct)) return direct;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return std::nullopt;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& entry = entries->path();
    if (!is_existing_folder(entry)) continue;
    const fs::path candidate = entry / name;
    if (is_existing_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> first_existing_file(const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_existing_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string_view inference_api_key() {
  return CORVIX_INFERENCE_TOKEN;
}

fs::path build_time_dev_dir() {
  return fs::path(CORVIX_SOURCE_DIR);
}

Result<fs::path> locate_sidecar(const AppFolders& folders) {
  return locate_sidecar(folders, build_time_dev_dir());
}

Result<fs::path> locate_sidecar(const AppFolders& folders, const fs::path& build_dev_dir) {
  std::vector<fs::path> candidates;
  auto add = [&](std::optional<fs::path> found) {
    if (found) candidates.push_back(std::move(*found));
  };
  auto add_dev_folder = [&](const fs::path& dev_bin) {
    const fs::path dev_file = dev_bin / kServerDevProgram;
    if (is_existing_regular_file(dev_file)) candidates.push_back(dev_file);
    add(find_in_dir(dev_bin, kServerProgram));
  };

  if (!folders.resource_dir.empty()) {
    add(find_in_dir(folders.resource_dir, kServerProgram));
    add(find_in_dir(folders.resource_dir / kBinFolder, kServerProgram));
  }
  if (!folders.exe_dir.empty()) {
    add(find_in_dir(folders.exe_dir, kServerProgram));
    add(find_in_dir(folders.exe_dir / kBinFolder, kServerProgram));
    if (auto parent = parent_folder(folders.exe_dir)) {
      if (auto grandparent = parent_folder(*parent)) {
        add_dev_folder(*grandparent / kDevSourceFolder / kBinFolder);
      }
    }
  }
  if (!build_dev_dir.empty()) add_dev_folder(build_dev_dir / kBinFolder);

  if (auto found = first_existing_file(candidates)) return *found;
  return Failure{not_found_text()};
}

std::vector<std::string> split_path_list(const std::string& value) {
  std::vector<std::string> entries;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = value.find(':', begin);
    if (end == std::string::npos) {
      entries.push_back(value.substr(begin));
      return entries;
    }
    entries.push_back(value.substr(begin, end - begin));
    begin = end + 1;
  }
}

Result<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(':') != std::string::npos) {
      return Failure{"path segment contains separator `:`"};
    }
    if (i > 0) joined += ':';
    joined += entries[i];
  }
  return joined;
}

bool same_path(const fs::path& a, const fs::path& b) {
  auto elements = [](const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& element : path) {
      std::string text = element.string();
      if (text.empty() || (text == "." && !out.empty())) continue;
      out.push_back(std::move(text));
    }
    return out;
  };
  return elements(a) == elements(b);
}

std::optional<std::string> prepare_sidecar_env(ProcessCommand& command, const fs::path& program,
                                               const char* current_path) {
  const auto folder = parent_folder(program);
  if (!folder) return std::nullopt;
  command.working_dir = *folder;

  std::vector<std::string> entries = split_path_list(current_path ? current_path : "");
  const bool present = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return same_path(fs::path(entry), *folder);
  });
  if (!present) entries.insert(entries.begin(), folder->string());
  auto joined = join_path_list(entries);
  if (!joined) return joined.error();
  command.set_env("PATH", joined.value());
  return std::nullopt;
}

std::optional<std::string> prepare_sidecar_env(ProcessCommand& command, const fs::path& program) {
  return prepare_sidecar_env(command, program, std::getenv("PATH"));
}

std::string exit_text(std::uint32_t exit_code) {
  std::string code = "exit code: ";
  if ((exit_code & 0x80000000u) == 0) {
    code += std::to_string(exit_code);
  } else {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, exit_code, 16).ptr;
    code += "0x" + std::string(digits, end);
  }
  std::string text = "llama-server termino antes de quedar listo (codigo: " + code + ").";
  if (exit_code == 0xC0000135u) {
    text +=
        " Windows reporto que falta una DLL o dependencia del motor local. Reinstala Corvix o usa "
        "el instalador actualizado; si persiste, instala Microsoft Visual C++ Redistributable "
        "2015-2022 x64.";
  }
  return text;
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

namespace {

/// The steps between the claim and the wait: locate, check the projector, build the command and
/// start the process. Leaves no process behind on failure.
Result<ChildProcess> launch(const AppFolders& folders, LlamaState& state, const StartArgs& args,
                            const StartPacing& pacing) {
  auto located =
      locate_sidecar(folders, pacing.build_dev_dir ? *pacing.build_dev_dir : build_time_dev_dir());
  if (!located) return Failure{located.error()};
  std::error_code absolute_error;
  fs::path program = fs::absolute(located.value(), absolute_error);
  if (absolute_error) program = located.value();

  if (args.mmproj_path && !is_existing_regular_file(*args.mmproj_path)) {
    return Failure{"No se encontro el archivo mmproj para vision: " + *args.mmproj_path};
  }

  ProcessCommand command;
  command.program = program;
  command.args = {"-m",     args.model_path,
                  "--port", std::to_string(args.port),
                  "-c",     std::to_string(args.ctx_size),
                  "-ngl",   std::to_string(args.n_gpu_layers),
                  "-t",     std::to_string(args.threads)};
  if (args.mmproj_path) {
    command.args.push_back("--mmproj");
    command.args.push_back(*args.mmproj_path);
  }
  if (auto error = prepare_sidecar_env(command, program)) {
    return Failure{"No se pudo preparar el entorno de llama-server: " + *error};
  }
  // The server accepts only requests that carry the page's token. The key travels in the child's
  // environment, which only this user can read, and never on its command line, which every local
  // user can.
  if (!inference_api_key().empty()) {
    command.set_env(kApiKeyVariable, std::string(inference_api_key()));
  }

  auto spawned = ChildProcess::spawn(command);
  if (!spawned) return Failure{"Error al iniciar llama-server: " + spawned.error()};
  ChildProcess child = std::move(spawned).value();
  if (auto noted = SlotAccess::note_started(state, child.id()); !noted) {
    child.kill_and_reap();
    return Failure{noted.error()};
  }
  return child;
}

/// The readiness wait of one start, run as passes on a strand of the runtime. Between passes the
/// operation is suspended on a timer and during a probe on its request, so no thread is held.
/// It owns the started process until the process is stored or ended, and it answers `on_done`
/// exactly once. Dropped unfinished (its runtime stopped), it ends the process and frees the slot
/// without answering.
class StartWait : public std::enable_shared_from_this<StartWait> {
 public:
  StartWait(const asio::any_io_executor& strand, LlamaState& state, ChildProcess child,
            std::uint16_t port, StartupTimeout timeout, Clock::duration deadline,
            const StartPacing& pacing, StartCompletion on_done)
      : strand_(strand),
        timer_(strand),
        state_(state),
        child_(std::move(child)),
        port_(port),
        timeout_(std::move(timeout)),
        deadline_(deadline),
        probe_limit_(pacing.probe_limit),
        pass_interval_(pacing.pass_interval),
        on_done_(std::move(on_done)),
        started_(Clock::now()) {}

  StartWait(const StartWait&) = delete;
  StartWait& operator=(const StartWait&) = delete;

  ~StartWait() {
    if (finished_) return;
    SlotAccess::forget_started(state_);
    child_.kill_and_reap();
    SlotAccess::release_claim(state_);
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
      if (!finished_) fail(std::string("Error al iniciar llama-server: ") + error.what());
    } catch (...) {
      if (!finished_) fail("Error al iniciar llama-server: unknown error");
    }
    if (outcome_) {
      StartCompletion on_done = std::move(on_done_);
      Result<std::string> outcome = std::move(*outcome_);
      outcome_.reset();
      on_done(std::move(outcome));
    }
  }

  void pass() {
    if (Clock::now() - started_ >= deadline_) return fail(timeout_text(timeout_));
    auto exited = child_.try_wait();
    if (!exited) return fail(exited.error());
    if (exited.value()) return fail(exit_text(*exited.value()));
    Probe::send(strand_, port_, "/health", left(), [self = shared_from_this()](bool ready) {
      self->step([&] { self->after_health(ready); });
    });
  }

  void after_health(bool ready) {
    if (ready) return store();
    Probe::send(strand_, port_, "/v1/models", left(), [self = shared_from_this()](bool ready) {
      self->step([&] { self->after_models(ready); });
    });
  }

  void after_models(bool ready) {
    if (ready) return store();
    timer_.expires_after(pass_interval_);
    timer_.async_wait(
        [self = shared_from_this()](beast::error_code) { self->step([&] { self->pass(); }); });
  }

  /// What one probe may take: its own limit, never more than what is left of the deadline.
  Clock::duration left() const {
    return std::min<Clock::duration>(probe_limit_, deadline_ - (Clock::now() - started_));
  }

  void store() {
    if (auto stored = SlotAccess::store(state_, child_); !stored) return fail(stored.error());
    complete(std::string(kServerStarted));
  }

  void fail(std::string text) {
    SlotAccess::forget_started(state_);
    child_.kill_and_reap();
    complete(Failure{std::move(text)});
  }

  void complete(Result<std::string> outcome) {
    finished_ = true;
    SlotAccess::release_claim(state_);
    outcome_.emplace(std::move(outcome));
  }

  asio::any_io_executor strand_;
  asio::steady_timer timer_;
  LlamaState& state_;
  ChildProcess child_;
  std::uint16_t port_;
  StartupTimeout timeout_;
  Clock::duration deadline_;
  Clock::duration probe_limit_;
  std::chrono::milliseconds pass_interval_;
  StartCompletion on_done_;
  Clock::time_point started_;
  bool finished_ = false;
  std::optional<Result<std::string>> outcome_;
};

}  // namespace

void start_llama_server_async(const asio::any_io_executor& executor, const AppFolders& folders,
                              LlamaState& state, const StartArgs& args, StartCompletion on_done,
                              const StartPacing& pacing) {
  std::optional<Result<std::string>> early;
  if (auto claimed = SlotAccess::claim(state); !claimed) {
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
                                                std::move(launched).value(), args.port,
                                                std::move(timeout), deadline, pacing, on_done);
        wait->begin();
        return;
      }
      early.emplace(Failure{launched.error()});
    } catch (const std::exception& error) {
      early.emplace(Failure{std::string("Error al iniciar llama-server: ") + error.what()});
    }
    SlotAccess::release_claim(state);
  }
  asio::post(executor, [on_done = std::move(on_done), outcome = std::move(*early)]() mutable {
    on_done(std::move(outcome));
  });
}

Result<std::string> start_llama_server(const AppFolders& folders, LlamaState& state,
                                       const StartArgs& args, const StartPacing& pacing) {
  asio::io_context io;
  std::optional<Result<std::string>> outcome;
  start_llama_server_async(
      io.get_executor(), folders, state, args,
      [&outcome](Result<std::string> answer) { outcome.emplace(std::move(answer)); }, pacing);
  io.run();
  if (!outcome) return Failure{"Error al iniciar llama-server: la espera no termino."};
  return std::move(*outcome);
}

Result<std::string> stop_llama_server(LlamaState& state) {
  if (auto stopped = SlotAccess::stop(state); !stopped) return Failure{stopped.error()};
  return std::string(kServerStopped);
}

void end_llama_server_on_exit(LlamaState& state) {
  SlotAccess::end_all(state);
}

}  // namespace corvix::engine
