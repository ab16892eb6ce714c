#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "engine/llama_server.h"
#include "store/database.h"
#include "support/temp_dir.h"

namespace corvix::commands::testing {

/// Keeps every answer it receives, so a test can check that a call was answered exactly once.
class RecordingResponder final : public Responder {
 public:
  struct Answer {
    bool resolved;
    std::string text;
  };

  void resolve(std::string json) override { add({true, std::move(json)}); }
  void reject(std::string text) override { add({false, std::move(text)}); }

  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void add(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

using test_support::TempDir;

/// What the application's shell lends the commands, over a fresh workspace database: the pool and
/// the server slot are managed, tasks run at once on the calling thread, the runtime's executor
/// belongs to a loop that `run_runtime` runs on the calling thread, and the application's folders
/// are one empty folder, so no server program is found there.
struct WorkspaceShell {
  WorkspaceShell() {
    context.state = &state;
    context.spawn_task = [](std::function<void()> task) { task(); };
    context.executor = runtime.get_executor();
    context.app = {resources.path(), resources.path()};
  }

  /// Runs what was posted to the runtime until nothing is left.
  void run_runtime() {
    runtime.restart();
    runtime.run();
  }

  /// Opens the workspace database and manages it with the server slot; answers the failure text.
  Status open() {
    auto pool = store::init_db(data.path());
    if (!pool) return Failure{pool.error()};
    state.manage(std::make_shared<store::DbPool>(std::move(pool).value()));
    state.manage(std::make_shared<engine::LlamaState>());
    return Done{};
  }

  TempDir data{"corvix-cmd"};       // the database lives here
  TempDir resources{"corvix-cmd"};  // empty
  ManagedState state;
  boost::asio::io_context runtime;
  CommandContext context;
};

}  // namespace corvix::commands::testing
