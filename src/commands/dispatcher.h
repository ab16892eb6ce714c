#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/managed_state.h"
#include "engine/app_folders.h"

namespace corvix::commands {

/// A command's arguments as the page sends them: one JSON object, one camelCase key a parameter.
using CommandArgs = nlohmann::json;
/// A command's value encoded as compact JSON text for the page.
using CommandResult = std::string;
/// A command's failure: a plain text that rejects the page's call.
using CommandError = std::string;

/// Answers the page's promise for one call. Exactly one of `resolve` or `reject` is called, once.
class Responder {
 public:
  virtual ~Responder() = default;
  /// The command's value as compact JSON text (a text value arrives as a JSON string).
  virtual void resolve(CommandResult json) = 0;
  /// The failure text itself (not JSON-quoted); the page's promise rejects with exactly this text.
  virtual void reject(CommandError text) = 0;
};

/// One call of a named command from the page.
struct Invocation {
  std::string name;
  /// The call's arguments; std::nullopt when the call carried a raw byte payload instead of JSON.
  std::optional<CommandArgs> args;
  std::shared_ptr<Responder> responder;
};

/// What the shell lends every command.
struct CommandContext {
  /// Holds the `corvix::store::DbPool` and the `corvix::engine::LlamaState`, looked up by type.
  ManagedState* state = nullptr;
  /// Runs a detached task on the asynchronous runtime; nobody waits for it. Called on the main
  /// thread. When empty, task commands run inside dispatch_command instead. Should it throw, the
  /// call is rejected with the exception's text.
  std::function<void(std::function<void()>)> spawn_task;
  /// The asynchronous runtime's executor. A server start runs on it and waits there without
  /// holding a worker. When empty, the start runs like every other task command (through
  /// `spawn_task`, or inside dispatch_command), holding its thread while it waits.
  boost::asio::any_io_executor executor;
  /// The application's folders (the server program is looked for there).
  engine::AppFolders app;
};

/// Handles one call of the program's own commands, on the main thread.
///
/// Returns true when `invocation.name` is exactly one of the 23 command names: the call is then
/// answered exactly once, either at once (greet, get_system_info, stop_llama_server run inside
/// this function), when the server it names ends (wait_llama_server_exit, registered inside this
/// function), later from a task posted to `context.executor` (start_llama_server, answered when
/// the server is ready or the start failed) or later from a task handed to `context.spawn_task`
/// (every other command, the folder scan among them). A task takes the invocation's contents over
/// (its args and responder are moved out) and copies the context's folders; `context.state` must
/// outlive every task.
/// Returns false, leaving the responder untouched, for every other name; the shell then rejects
/// the call with "Command {} not found" or hands it to a plug-in.
///
/// Failure texts the page receives:
///   invalid args `KEY` for command `NAME`: DETAIL, where DETAIL is one of
///     command NAME missing required key KEY
///     command NAME expected a value for key KEY but the IPC call used a bytes payload
///     invalid type: string "5", expected i64            (JSON reader mismatches, see args.h)
///   state not managed for field `pool` on command `NAME`. You must call `.manage()` before
///   using this command
///   JSON error: DETAIL                                    (the writer failed)
///   or the command body's own failure text, unchanged.
bool dispatch_command(const CommandContext& context, Invocation& invocation);

}  // namespace corvix::commands
