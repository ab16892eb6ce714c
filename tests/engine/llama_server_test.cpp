// Starting, waiting for and stopping llama-server, against the test double or a stand-in peer.

#include "engine/llama_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <future>
#include <memory>

#include "engine/loopback_ports.h"
#include "llama_test_support.h"

namespace corvix::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using testing::eventually;
using testing::FakePeer;
using ::testing::HasSubstr;
using testing::install_double;
using testing::install_script;
using ::testing::Not;
using testing::process_exists;
using testing::process_running;
using testing::ScopedEnv;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;
using testing::write_sparse_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;

constexpr const char* kTimeoutTail =
    " Si el modelo es grande, puede seguir cargando mas lento de lo normal o quedarse sin "
    "memoria. Prueba esperar mas, bajar GPU layers o usar un modelo mas pequeno.";

/// The NUL-separated strings of /proc/`pid`/`file` (cmdline, environ).
std::vector<std::string> proc_strings(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
  return out;
}

class LlamaServer : public ::testing::Test {
 protected:
  LlamaServer() : start_log_env_("LLAMA_DOUBLE_START_LOG", start_log().string()) {
    write_file(model_, "GGUF");
  }

  void TearDown() override {
    // Whatever a test left, the application's exit ends it; then no process of ours remains.
    end_llama_server_on_exit(state_);
    for (pid_t pid : started_pids()) EXPECT_FALSE(process_exists(pid)) << pid;
    EXPECT_THAT(testing::children(true), ::testing::IsEmpty());
  }

  fs::path app_dir() const { return dir_.path() / "carpeta con espacios ñ"; }
  AppFolders folders() const { return {app_dir(), app_dir()}; }
  fs::path start_log() const { return dir_.path() / "start.jsonl"; }

  StartPacing pacing() const {
    StartPacing pacing;
    pacing.pass_interval = 50ms;
    pacing.deadline = 20s;
    pacing.dev_search = DevSearch{};  // a llama-server in the source tree must not be found
    return pacing;
  }

  Result<ServerLink> start(std::uint16_t port, const std::optional<std::string>& mmproj = {},
                           const StartPacing* custom = nullptr) {
    return start_llama_server(folders(), state_, {model_.string(), mmproj, port, 2048, 0, 4},
                              custom ? *custom : pacing());
  }

  std::vector<nlohmann::json> started() const {
    return fs::exists(start_log()) ? testing::read_json_lines(start_log())
                                   : std::vector<nlohmann::json>{};
  }
  std::vector<pid_t> started_pids() const {
    std::vector<pid_t> pids;
    for (const auto& record : started()) pids.push_back(record["pid"].get<pid_t>());
    return pids;
  }

  TempDir dir_;
  fs::path model_ = dir_.path() / "modelos ñ" / "mi modelo.gguf";
  LlamaState state_;
  ScopedEnv start_log_env_;
};

TEST_F(LlamaServer, AStrangerOnThePortGetsNothingAndTheServerTakesAnotherPort) {
  // Another program listens on the asked port first, in each of its manners: it answers 200 to
  // everything, answers slowly, closes every connection, or never answers. Our server takes a
  // free loopback port instead, the link names it, and the stranger receives no request at all.
  install_double(app_dir());
  const fs::path stranger_program = install_double(dir_.path() / "stranger");
  const fs::path stranger_log = dir_.path() / "stranger.jsonl";
  const char* manners[] = {"LLAMA_DOUBLE_ANSWER_ALL=1", "LLAMA_DOUBLE_SLOW_MS=3000",
                           "LLAMA_DOUBLE_CLOSE=1", "LLAMA_DOUBLE_SILENT=1"};
  for (const char* manner : manners) {
    SCOPED_TRACE(manner);
    fs::remove(stranger_log);
    const std::uint16_t port = testing::free_port();
    ProcessCommand stranger_command;
    stranger_command.program = stranger_program;
    stranger_command.args = {"-m", model_.string(), "--port", std::to_string(port)};
    const std::string setting(manner);
    const auto equals = setting.find('=');
    stranger_command.set_env(setting.substr(0, equals), setting.substr(equals + 1));
    stranger_command.set_env("LLAMA_DOUBLE_REQUEST_LOG", stranger_log.string());
    stranger_command.set_env("LLAMA_DOUBLE_START_LOG", "");
    auto stranger = ChildProcess::spawn(stranger_command);
    ASSERT_TRUE(stranger) << stranger.error();
    ASSERT_TRUE(eventually([&] { return !port_is_free(port); }));

    auto started = start(port);
    ASSERT_TRUE(started) << started.error();
    EXPECT_NE(started.value().port, port);
    EXPECT_EQ(port_owner(*state_.process_id(), started.value().port), PortOwner::process);
    EXPECT_EQ(testing::call(started.value().port, http::verb::get, "/props", "",
                            {{"Authorization", "Bearer " + started.value().api_key}})
                  .status,
              200u);
    EXPECT_FALSE(fs::exists(stranger_log)) << "the stranger was sent a request";
    ASSERT_TRUE(stop_llama_server(state_));
  }
}

TEST_F(LlamaServer, AStrangerThatTakesThePortBeforeTheServerIsNeverTrusted) {
  // The port was free when the start chose it; then another program took it while our server (a
  // program that never listens) was starting. That program answers 200 to everything but is
  // never asked anything, and the start fails with the text that names the port.
  install_script(app_dir(), "exec sleep 60");
  const std::uint16_t port = testing::free_port();
  std::optional<FakePeer> stranger;
  std::thread taking([&] {
    ASSERT_TRUE(eventually([&] { return state_.process_id().has_value(); }));
    stranger.emplace(std::map<std::string, unsigned>{{"/props", 200}, {"/health", 200}}, false,
                     port);
  });
  StartPacing short_wait = pacing();
  short_wait.deadline = 2s;
  auto started = start(port, std::nullopt, &short_wait);
  taking.join();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), stranger_text(port));
  ASSERT_TRUE(stranger);
  EXPECT_THAT(stranger->paths(), ::testing::IsEmpty());
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
}

TEST_F(LlamaServer, WaitsWhileTheModelLoadsAndPassesTheCommandLine) {
  const fs::path projector = dir_.path() / "modelos ñ" / "mmproj visión.gguf";
  write_file(projector, "GGUF");
  const fs::path program = install_double(app_dir() / "bin" / "x");
  const fs::path requests = dir_.path() / "requests.jsonl";
  ScopedEnv load("LLAMA_DOUBLE_LOAD_MS", "1500");
  ScopedEnv log("LLAMA_DOUBLE_REQUEST_LOG", requests.string());
  ScopedEnv other_key("LLAMA_API_KEY", "otra");  // replaced by the start's own key
  std::vector<std::string> keys;

  for (const std::optional<std::string>& mmproj :
       {std::optional<std::string>{}, std::optional<std::string>{projector.string()}}) {
    fs::remove(requests);
    fs::remove(start_log());
    const std::uint16_t port = testing::free_port();
    const auto began = Clock::now();
    auto result = start(port, mmproj);
    ASSERT_TRUE(result) << result.error();
    EXPECT_GE(Clock::now() - began, 1500ms);
    EXPECT_EQ(result.value().port, port);

    std::vector<std::string> args = {
        "-m", model_.string(), "--port", std::to_string(port), "-c", "2048", "-ngl", "0", "-t",
        "4"};
    if (mmproj) {
      args.push_back("--mmproj");
      args.push_back(*mmproj);
    }
    const auto records = started();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["args"].get<std::vector<std::string>>(), args);
    // The child works in the folder where the program was found, which leads its PATH.
    EXPECT_EQ(fs::path(records[0]["cwd"].get<std::string>()), program.parent_path());
    EXPECT_THAT(records[0]["path"].get<std::string>(),
                StartsWith(program.parent_path().string() + ":"));

    // Loading: the authenticated readiness path answered 503, pass after pass, and every probe
    // carried the key.
    const std::string key = result.value().api_key;
    const auto asked = testing::read_json_lines(requests);
    ASSERT_GE(asked.size(), 2u);
    for (const auto& request : asked) {
      EXPECT_EQ(request["path"], "/props");
      EXPECT_EQ(request["headers"]["Authorization"], "Bearer " + key);
    }

    // The server requires the start's key. The key is in its environment, which only this user
    // can read, and nowhere on its command line, which every user can.
    keys.push_back(key);
    EXPECT_EQ(records[0]["api_key_set"], true);
    const pid_t pid = *state_.process_id();
    const auto environment = proc_strings(pid, "environ");
    EXPECT_THAT(environment, Contains("LLAMA_API_KEY=" + key));
    EXPECT_THAT(environment, Not(Contains("LLAMA_API_KEY=otra")));
    EXPECT_THAT(environment, Contains("LLAMA_DOUBLE_LOAD_MS=1500"));  // the rest is inherited
    EXPECT_THAT(proc_strings(pid, "cmdline"), Not(Contains(HasSubstr(key))));
    EXPECT_EQ(testing::call(port, http::verb::get, "/props").status, 401u);
    EXPECT_EQ(
        testing::call(port, http::verb::get, "/props", "", {{"Authorization", "Bearer " + key}})
            .status,
        200u);

    ASSERT_TRUE(stop_llama_server(state_));
  }
  // Every start has its own key, never the old built-in one.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  for (const auto& key : keys) {
    EXPECT_NE(key, "vespira");
    EXPECT_GE(key.size(), 32u);
  }
}

TEST_F(LlamaServer, AServerThatEndsBeforeItIsReadyGivesTheExitText) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    bool model_exists;
    std::string text;
  };
  const std::string prefix = "llama-server termino antes de quedar listo (codigo: exit code: ";
  const Case cases[] = {
      {{{"LLAMA_DOUBLE_EXIT_CODE", "1"}}, true, prefix + "1)."},
      {{{"LLAMA_DOUBLE_EXIT_CODE", "0"}}, true, prefix + "0)."},
      {{{"LLAMA_DOUBLE_EXIT_CODE", "7"},
        {"LLAMA_DOUBLE_EXIT_AFTER_MS", "300"},
        {"LLAMA_DOUBLE_NEVER_READY", "1"}},
       true,
       prefix + "7)."},
      // A model that cannot be loaded: the server aborts (128 + SIGABRT).
      {{}, false, prefix + "134)."},
      {{{"LLAMA_DOUBLE_LOAD_MS", "300"}}, false, prefix + "134)."},
  };
  install_double(app_dir());
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    if (c.model_exists) {
      write_file(model_, "GGUF");
    } else {
      fs::remove(model_);
    }
    const std::size_t before = started_pids().size();
    auto started = start(testing::free_port());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.text);
    EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
    const auto pids = started_pids();
    ASSERT_EQ(pids.size(), before + 1);
    EXPECT_FALSE(process_exists(pids.back()));
  }
}

TEST_F(LlamaServer, TimeOutReportsTheDeadlineAndTheModelSize) {
  // The deadline holds also against a peer that accepts and never answers: each probe is cut
  // short by what is left of the deadline, however long a probe may otherwise take.
  write_sparse_file(model_, 4'700'000'000);
  install_double(app_dir());
  for (const char* mode : {"LLAMA_DOUBLE_NEVER_READY", "LLAMA_DOUBLE_SILENT"}) {
    ScopedEnv steer(mode, "1");
    StartPacing short_wait = pacing();
    short_wait.deadline = 1s;
    short_wait.probe_limit = 60s;
    const auto began = Clock::now();
    auto started = start(testing::free_port(), std::nullopt, &short_wait);
    const auto took = Clock::now() - began;
    ASSERT_FALSE(started) << mode;
    EXPECT_EQ(started.error(),
              std::string("llama-server no respondio a tiempo en el puerto esperado despues de 1 "
                          "segundos. Modelo detectado: 4.7 GB.") +
                  kTimeoutTail)
        << mode;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 30s) << mode;  // far below one probe's own limit
    EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
    EXPECT_THAT(testing::children(true), ::testing::IsEmpty());
  }
}

TEST_F(LlamaServer, TheDeadlineIsTestedBeforeTheExit) {
  // The server exits during the pause after which the deadline has passed: a time-out. The exit
  // comes well after the first pass and well before the pause ends, whatever the machine's load.
  install_double(app_dir());
  ScopedEnv never("LLAMA_DOUBLE_NEVER_READY", "1");
  ScopedEnv code("LLAMA_DOUBLE_EXIT_CODE", "3");
  ScopedEnv after("LLAMA_DOUBLE_EXIT_AFTER_MS", "2000");
  StartPacing slow = pacing();
  slow.deadline = 1s;
  slow.pass_interval = 4s;
  auto started = start(testing::free_port(), std::nullopt, &slow);
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error(), StartsWith("llama-server no respondio a tiempo"));
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
}

TEST_F(LlamaServer, TheWaitHoldsNoWorkerOfTheRuntime) {
  // A runtime with one worker: while a start waits for a server that never becomes ready, that
  // worker still runs the next task, long before the start gives up.
  install_double(app_dir());
  ScopedEnv never("LLAMA_DOUBLE_NEVER_READY", "1");
  StartPacing waiting = pacing();
  waiting.deadline = 4s;
  boost::asio::thread_pool runtime(1);
  std::atomic<bool> answered{false};
  std::promise<Result<ServerLink>> answer;
  boost::asio::post(runtime, [&] {
    start_llama_server_async(
        runtime.get_executor(), folders(), state_,
        {model_.string(), std::nullopt, testing::free_port(), 2048, 0, 4},
        [&](Result<ServerLink> outcome) {
          answered = true;
          answer.set_value(std::move(outcome));
        },
        waiting);
  });
  ASSERT_TRUE(eventually([&] { return state_.process_id().has_value(); }));

  std::promise<bool> other;
  boost::asio::post(runtime, [&] { other.set_value(answered.load()); });
  auto other_ran = other.get_future();
  ASSERT_EQ(other_ran.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(other_ran.get()) << "the other task waited for the start to end";
  EXPECT_EQ(state_.phase(), LlamaState::Phase::claimed);

  // The wait itself goes on as before and ends with the time-out text.
  auto outcome = answer.get_future();
  ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
  auto started = outcome.get();
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error(),
              StartsWith("llama-server no respondio a tiempo en el puerto esperado despues de 4 "
                         "segundos."));
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
  runtime.join();
}

TEST_F(LlamaServer, OneStartAtATimeAndAStopDoesNotTouchAStartInProgress) {
  install_double(app_dir());
  // Loading lasts long enough for the other thread to act while the first start still waits.
  ScopedEnv load("LLAMA_DOUBLE_LOAD_MS", "2500");
  const std::uint16_t port = testing::free_port();

  std::optional<Result<ServerLink>> second;
  std::optional<Result<std::string>> stop_during_start;
  std::thread other([&] {
    ASSERT_TRUE(eventually([&] { return state_.process_id().has_value(); }));
    EXPECT_EQ(state_.phase(), LlamaState::Phase::claimed);
    second.emplace(start(port));
    stop_during_start.emplace(stop_llama_server(state_));
  });
  auto first = start(port);
  other.join();

  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second && stop_during_start);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error(), "El servidor ya está en ejecución.");
  ASSERT_FALSE(*stop_during_start);
  EXPECT_EQ(stop_during_start->error(), "El servidor no estaba en ejecución.");
  EXPECT_EQ(started_pids().size(), 1u);  // the second start started nothing
  EXPECT_EQ(state_.phase(), LlamaState::Phase::holding);

  auto while_held = start(port);
  ASSERT_FALSE(while_held);
  EXPECT_EQ(while_held.error(), "El servidor ya está en ejecución.");
  EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");

  // After a stop a new start proceeds.
  auto again = start(testing::free_port());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(started_pids().size(), 2u);
  EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");
}

/// Runs an asynchronous start on a one-worker runtime and waits for its answer.
class WatchedServer : public LlamaServer {
 protected:
  ~WatchedServer() override {
    end_llama_server_on_exit(state_);
    runtime_.join();
  }

  Result<ServerLink> start_watched(std::uint16_t port) {
    std::promise<Result<ServerLink>> answer;
    boost::asio::post(runtime_, [&] {
      start_llama_server_async(
          runtime_.get_executor(), folders(), state_,
          {model_.string(), std::nullopt, port, 2048, 0, 4},
          [&](Result<ServerLink> outcome) { answer.set_value(std::move(outcome)); }, pacing());
    });
    auto outcome = answer.get_future();
    if (outcome.wait_for(30s) != std::future_status::ready) return Failure{"no answer"};
    return outcome.get();
  }

  /// What LlamaState::on_exit told, once it has.
  std::future<std::optional<std::string>> exit_of(std::uint64_t server_id) {
    auto told = std::make_shared<std::promise<std::optional<std::string>>>();
    state_.on_exit(server_id, [told](std::optional<std::string> text) { told->set_value(text); });
    return told->get_future();
  }

  boost::asio::thread_pool runtime_{1};
};

TEST_F(WatchedServer, AServerThatEndsAfterItIsReadyEmptiesTheSlotAndSaysSo) {
  install_double(app_dir());
  ScopedEnv code("LLAMA_DOUBLE_EXIT_CODE", "3");
  ScopedEnv after("LLAMA_DOUBLE_EXIT_AFTER_READY_MS", "1000");
  auto started = start_watched(testing::free_port());
  ASSERT_TRUE(started) << started.error();
  const pid_t pid = *state_.process_id();
  auto told = exit_of(started.value().server_id);
  ASSERT_EQ(told.wait_for(20s), std::future_status::ready);
  const std::string text =
      "llama-server se detuvo de forma inesperada (codigo: exit code: 3). Inicia el motor de "
      "nuevo para seguir conversando.";
  EXPECT_EQ(told.get(), text);
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
  EXPECT_FALSE(state_.link());
  EXPECT_FALSE(process_exists(pid)) << "the ended server was left a zombie";
  // Asked after the end, the same text; a new start proceeds.
  EXPECT_EQ(exit_of(started.value().server_id).get(), text);
  EXPECT_EQ(stop_llama_server(state_).error(), "El servidor no estaba en ejecución.");
  ScopedEnv stays("LLAMA_DOUBLE_EXIT_AFTER_READY_MS", "");
  ScopedEnv no_code("LLAMA_DOUBLE_EXIT_CODE", "");
  auto again = start_watched(testing::free_port());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again.value().server_id, started.value().server_id + 1);
  EXPECT_NE(again.value().api_key, started.value().api_key);
  // A stop tells the waiters nothing happened by itself; an unknown server, at once.
  auto stopped = exit_of(again.value().server_id);
  EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");
  EXPECT_EQ(stopped.get(), std::nullopt);
  EXPECT_EQ(exit_of(9999).get(), std::nullopt);
}

TEST_F(LlamaServer, AHeldServerThatExitedCountsAsRunningUntilStopped) {
  // The start run on its own thread does not watch the server it stores.
  install_double(app_dir());
  ScopedEnv code("LLAMA_DOUBLE_EXIT_CODE", "5");
  ScopedEnv after("LLAMA_DOUBLE_EXIT_AFTER_MS", "2000");  // after the start is surely ready
  ASSERT_TRUE(start(testing::free_port()));
  const pid_t pid = *state_.process_id();
  ASSERT_TRUE(eventually([&] { return !process_running(pid); }));

  auto again = start(testing::free_port());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "El servidor ya está en ejecución.");
  EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");
  EXPECT_EQ(stop_llama_server(state_).error(), "El servidor no estaba en ejecución.");
}

TEST_F(LlamaServer, StopWithNothingToStop) {
  auto stopped = stop_llama_server(state_);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "El servidor no estaba en ejecución.");
}

TEST_F(LlamaServer, TheApplicationsExitEndsAStartStillWaiting) {
  install_double(app_dir());
  ScopedEnv never("LLAMA_DOUBLE_NEVER_READY", "1");
  pid_t waited_for = -1;
  std::thread closing([&] {
    ASSERT_TRUE(eventually([&] { return state_.process_id().has_value(); }));
    waited_for = *state_.process_id();
    end_llama_server_on_exit(state_);
  });
  const auto began = Clock::now();
  auto started = start(testing::free_port());
  closing.join();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "llama-server termino antes de quedar listo (codigo: exit code: 137).");
  EXPECT_LT(Clock::now() - began, 10s);
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
  EXPECT_FALSE(process_exists(waited_for));

  // Nothing starts any more once the application is ending.
  auto late = start(testing::free_port());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Error al iniciar llama-server: la aplicacion se esta cerrando.");
  EXPECT_LE(started_pids().size(), 1u);
}

TEST_F(LlamaServer, TheApplicationsExitEndsAHeldServer) {
  install_double(app_dir());
  ASSERT_TRUE(start(testing::free_port()));
  const pid_t pid = *state_.process_id();
  end_llama_server_on_exit(state_);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
}

TEST_F(LlamaServer, BadInputGivesItsTextAndLeavesNoProcess) {
  const fs::path missing_projector = dir_.path() / "modelos ñ" / "mmproj que falta.gguf";
  const fs::path folder_projector = dir_.path() / "modelos ñ";
  struct Case {
    const char* name;
    bool starts_program;
    std::function<void()> setup;
    std::optional<std::string> mmproj;
    std::uint16_t port;
    std::function<void(const Result<ServerLink>&)> check;
  };
  auto text_is = [](std::string expected) {
    return [expected](const Result<ServerLink>& result) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), expected);
    };
  };
  auto with_double = [&] { install_double(app_dir()); };
  const Case cases[] = {
      {"missing projector", false, with_double, missing_projector.string(), 0,
       text_is("No se encontro el archivo mmproj para vision: " + missing_projector.string())},
      {"empty projector", false, with_double, std::string(), 0,
       text_is("No se encontro el archivo mmproj para vision: ")},
      {"folder as projector", false, with_double, folder_projector.string(), 0,
       text_is("No se encontro el archivo mmproj para vision: " + folder_projector.string())},
      {"no program", false, [] {}, std::nullopt, 0,
       text_is("No se encontro el sidecar de llama-server. Se esperaba el programa llama-server "
               "empaquetado junto a la aplicacion.")},
      {"program not executable", false,
       [&] { write_file(app_dir() / "llama-server", "#!/bin/sh\n"); }, std::nullopt, 0,
       text_is("Error al iniciar llama-server: Permission denied (os error 13)")},
      // Port 0 is no port to listen on: the server takes a free one.
      {"port 0", true, with_double, std::nullopt, 0,
       [&](const Result<ServerLink>& result) {
         ASSERT_TRUE(result) << result.error();
         EXPECT_NE(result.value().port, 0);
         EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");
       }},
      {"port 65535", true, with_double, std::nullopt, 65535,
       [&](const Result<ServerLink>& result) {
         ASSERT_TRUE(result) << result.error();
         EXPECT_EQ(stop_llama_server(state_).value(), "Servidor detenido.");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_dir());
    c.setup();
    StartPacing short_wait = pacing();
    const std::size_t before = started_pids().size();
    const auto result = start(c.port, c.mmproj, &short_wait);
    const bool result_ok = result.ok();
    c.check(result);
    if (!c.starts_program) {
      EXPECT_EQ(started_pids().size(), before);
    }
    EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
    // A failed start has ended and reaped its process; a stopped one may still await reaping.
    EXPECT_TRUE(eventually([&] { return testing::children(!result_ok).empty(); }));
  }
}

TEST_F(LlamaServer, AFailingExitQueryGivesTheSystemsText) {
  // With SIGCHLD ignored the system reaps children itself, and asking about one fails.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &previous);
  install_double(app_dir());
  ScopedEnv code("LLAMA_DOUBLE_EXIT_CODE", "1");
  auto started = start(testing::free_port());
  ::sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No child processes (os error 10)");
  EXPECT_EQ(state_.phase(), LlamaState::Phase::empty);
}

}  // namespace
}  // namespace corvix::engine
