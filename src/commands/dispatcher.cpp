#include "commands/dispatcher.h"

#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "commands/args.h"
#include "commands/encode.h"
#include "engine/llama_server.h"
#include "engine/model_scan.h"
#include "engine/system_info.h"
#include "store/chats.h"
#include "store/db_pool.h"
#include "store/messages.h"
#include "store/projects.h"
#include "store/settings.h"
#include "store/trash.h"

namespace corvix::commands {
namespace {

/// What a command body may use besides its arguments. Copied into every task.
struct Env {
  ManagedState* state;
  engine::AppFolders app;
};

using Handler = void (*)(const Env&, const Invocation&, Responder&);

/// Where a command runs: inside dispatch_command on the main thread, as a task that holds its
/// worker until it answers, or as a task that waits on the runtime without holding a worker.
enum class Runs { main, task, waiting };

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
};

/// Fetches an injected value from the managed state by its type.
template <class T>
Result<std::shared_ptr<T>> managed(const Env& env, std::string_view field,
                                   std::string_view command) {
  std::shared_ptr<T> value = env.state ? env.state->get<T>() : nullptr;
  if (!value) {
    return Failure{"state not managed for field `" + std::string(field) + "` on command `" +
                   std::string(command) + "`. You must call `.manage()` before using this command"};
  }
  return value;
}

// Decodes one argument into `var`; the first failure answers the call and ends the handler.
#define CORVIX_DECODE(var, expr)   \
  auto var = (expr);               \
  if (!var) {                      \
    responder.reject(var.error()); \
    return;                        \
  }

/// Answers the call's responder at most once, whichever thread answers first.
class Once final : public Responder {
 public:
  explicit Once(std::shared_ptr<Responder> inner) : inner_(std::move(inner)) {}
  void resolve(std::string json) override {
    if (!answered_.exchange(true)) inner_->resolve(std::move(json));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) inner_->reject(std::move(text));
  }

 private:
  std::shared_ptr<Responder> inner_;
  std::atomic<bool> answered_{false};
};

// ---- main-thread commands ----

void greet(const Env&, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(name, args.text("name"));
  encode_text_result(responder,
                     "Hello, " + name.value() + "! You've been greeted from the native side!");
}

void get_system_info(const Env&, const Invocation&, Responder& responder) {
  encode_text_result(responder, engine::get_system_info());
}

void stop_llama_server(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(state, managed<engine::LlamaState>(env, "state", invocation.name));
  answer(responder, engine::stop_llama_server(*state.value()), &encode_text_result);
}

/// Answers when the server of that start ends: the text of its exit when it ended by itself,
/// null when it was stopped or is no longer held. The call stays open while the server runs.
void wait_llama_server_exit(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(state, managed<engine::LlamaState>(env, "state", invocation.name));
  CORVIX_DECODE(server_id, args.id("serverId"));
  if (!invocation.responder) return;
  auto once = std::make_shared<Once>(invocation.responder);
  state.value()->on_exit(static_cast<std::uint64_t>(server_id.value()),
                         [once](std::optional<std::string> exit_text) {
                           if (exit_text) return encode_text_result(*once, *exit_text);
                           once->resolve("null");
                         });
}

// ---- task commands ----

void scan_gguf_models(const Env&, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(folder_path, args.text("folderPath"));
  answer(responder, engine::scan_gguf_models(folder_path.value()), &encode_model_scan_result);
}

void get_app_settings(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  answer(responder, store::get_app_settings(*pool.value()), &encode_app_settings_result);
}

void update_app_settings(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(settings, decode_app_settings_arg(args));
  answer(responder, store::update_app_settings(*pool.value(), settings.value()),
         &encode_app_settings_result);
}

/// The server start's decoded call: the slot, then the arguments in the page's order.
struct StartCall {
  std::shared_ptr<engine::LlamaState> state;
  engine::StartArgs args;
};

// Decodes one value into `var`; the first failure is the answer of the enclosing function.
#define CORVIX_TAKE(var, expr) \
  auto var = (expr);           \
  if (!var) return Failure{var.error()};

Result<StartCall> decode_start_call(const Env& env, const Invocation& invocation) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_TAKE(state, managed<engine::LlamaState>(env, "state", invocation.name));
  CORVIX_TAKE(model_path, args.text("modelPath"));
  CORVIX_TAKE(mmproj_path, args.optional_text("mmprojPath"));
  CORVIX_TAKE(port, args.u16("port"));
  CORVIX_TAKE(ctx_size, args.u32("ctxSize"));
  CORVIX_TAKE(n_gpu_layers, args.u32("nGpuLayers"));
  CORVIX_TAKE(threads, args.u32("threads"));
  return StartCall{std::move(state).value(),
                   {std::move(model_path).value(), std::move(mmproj_path).value(), port.value(),
                    ctx_size.value(), n_gpu_layers.value(), threads.value()}};
}

#undef CORVIX_TAKE

/// The start run to its end inside the task (when the runtime lends no executor).
void start_llama_server(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(call, decode_start_call(env, invocation));
  const StartCall& start = call.value();
  answer(responder, engine::start_llama_server(env.app, *start.state, start.args),
         &encode_server_link_result);
}

void list_projects(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  resolve_written(responder,
                  [&](std::string& out) { return store::list_projects_json(*pool.value(), out); });
}

void create_project(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(name, args.text("name"));
  answer(responder, store::create_project(*pool.value(), name.value()), &encode_project_result);
}

void update_project(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(project_id, args.id("projectId"));
  CORVIX_DECODE(name, args.text("name"));
  CORVIX_DECODE(system_prompt, args.text("systemPrompt"));
  CORVIX_DECODE(memory, args.text("memory"));
  answer(responder,
         store::update_project(*pool.value(), project_id.value(), name.value(),
                               system_prompt.value(), memory.value()),
         &encode_project_result);
}

void trash_project(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(project_id, args.id("projectId"));
  answer(responder, store::trash_project(*pool.value(), project_id.value()), &encode_text_result);
}

void delete_project_forever(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(project_id, args.id("projectId"));
  answer(responder, store::delete_project_forever(*pool.value(), project_id.value()),
         &encode_text_result);
}

void list_chats(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(project_id, args.id("projectId"));
  resolve_written(responder, [&](std::string& out) {
    return store::list_chats_json(*pool.value(), project_id.value(), out);
  });
}

void create_chat(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(project_id, args.id("projectId"));
  CORVIX_DECODE(title, args.optional_text("title"));
  answer(responder, store::create_chat(*pool.value(), project_id.value(), title.value()),
         &encode_chat_result);
}

void rename_chat(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  CORVIX_DECODE(title, args.text("title"));
  answer(responder, store::rename_chat(*pool.value(), chat_id.value(), title.value()),
         &encode_chat_result);
}

void move_chat_to_project(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  CORVIX_DECODE(project_id, args.id("projectId"));
  answer(responder, store::move_chat_to_project(*pool.value(), chat_id.value(), project_id.value()),
         &encode_chat_result);
}

void trash_chat(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  answer(responder, store::trash_chat(*pool.value(), chat_id.value()), &encode_text_result);
}

void delete_chat_forever(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  answer(responder, store::delete_chat_forever(*pool.value(), chat_id.value()),
         &encode_text_result);
}

void get_chat_messages(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  resolve_written(responder, [&](std::string& out) {
    return store::get_chat_messages_json(*pool.value(), chat_id.value(), out);
  });
}

void append_message(const Env& env, const Invocation& invocation, Responder& responder) {
  const ArgReader args(invocation.name, invocation.args);
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  CORVIX_DECODE(chat_id, args.id("chatId"));
  CORVIX_DECODE(role, args.text("role"));
  CORVIX_DECODE(content, args.text("content"));
  answer(responder,
         store::append_message(*pool.value(), chat_id.value(), role.value(), content.value()),
         &encode_message_result);
}

void get_trash_contents(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  resolve_written(responder, [&](std::string& out) {
    return store::get_trash_contents_json(*pool.value(), out);
  });
}

void empty_trash(const Env& env, const Invocation& invocation, Responder& responder) {
  CORVIX_DECODE(pool, managed<store::DbPool>(env, "pool", invocation.name));
  answer(responder, store::empty_trash(*pool.value()), &encode_text_result);
}

#undef CORVIX_DECODE

constexpr std::array<Command, 23> kCommands{{
    {"greet", Runs::main, &greet},
    {"get_app_settings", Runs::task, &get_app_settings},
    {"update_app_settings", Runs::task, &update_app_settings},
    {"scan_gguf_models", Runs::task, &scan_gguf_models},
    {"get_system_info", Runs::main, &get_system_info},
    {"start_llama_server", Runs::waiting, &start_llama_server},
    {"stop_llama_server", Runs::main, &stop_llama_server},
    {"wait_llama_server_exit", Runs::main, &wait_llama_server_exit},
    {"list_projects", Runs::task, &list_projects},
    {"create_project", Runs::task, &create_project},
    {"update_project", Runs::task, &update_project},
    {"trash_project", Runs::task, &trash_project},
    {"delete_project_forever", Runs::task, &delete_project_forever},
    {"list_chats", Runs::task, &list_chats},
    {"create_chat", Runs::task, &create_chat},
    {"rename_chat", Runs::task, &rename_chat},
    {"move_chat_to_project", Runs::task, &move_chat_to_project},
    {"trash_chat", Runs::task, &trash_chat},
    {"delete_chat_forever", Runs::task, &delete_chat_forever},
    {"get_chat_messages", Runs::task, &get_chat_messages},
    {"append_message", Runs::task, &append_message},
    {"get_trash_contents", Runs::task, &get_trash_contents},
    {"empty_trash", Runs::task, &empty_trash},
}};

/// Runs `body`; an exception escaping it still answers the call.
template <class Body>
void answering_failures(Responder& once, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    once.reject(error.what());
  } catch (...) {
    once.reject("unknown error");
  }
}

/// Runs one handler; an exception escaping a body still answers the call (once).
void run(Handler handler, const Env& env, const Invocation& invocation) {
  if (!invocation.responder) return;
  Once once(invocation.responder);
  answering_failures(once, [&] { handler(env, invocation, once); });
}

/// Begins the server start on a worker of the runtime. The call is answered when the start
/// completes; until then the start waits on `executor` without holding the worker.
void begin_start(const boost::asio::any_io_executor& executor, const Env& env,
                 const Invocation& invocation) {
  if (!invocation.responder) return;
  auto once = std::make_shared<Once>(invocation.responder);
  answering_failures(*once, [&] {
    auto call = decode_start_call(env, invocation);
    if (!call) return once->reject(call.error());
    StartCall& start = call.value();
    engine::start_llama_server_async(
        executor, env.app, *start.state, start.args,
        // The slot is kept alive until the start has answered.
        [once, state = start.state](Result<engine::ServerLink> outcome) {
          answering_failures(
              *once, [&] { answer(*once, std::move(outcome), &encode_server_link_result); });
        });
  });
}

}  // namespace

bool dispatch_command(const CommandContext& context, Invocation& invocation) {
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (candidate.name == invocation.name) {
      command = &candidate;
      break;
    }
  }
  if (command == nullptr) return false;

  Env env{context.state, context.app};
  const std::shared_ptr<Responder> responder = invocation.responder;
  if (command->runs == Runs::waiting && context.executor) {
    try {
      boost::asio::post(context.executor,
                        [executor = context.executor, env = std::move(env),
                         call = std::move(invocation)]() { begin_start(executor, env, call); });
    } catch (const std::exception& error) {
      // The runtime refused the task, which therefore never runs: answer here.
      if (responder) responder->reject(error.what());
    }
    return true;
  }
  if (command->runs == Runs::main || !context.spawn_task) {
    run(command->handler, env, invocation);
    return true;
  }
  try {
    context.spawn_task([handler = command->handler, env = std::move(env),
                        call = std::move(invocation)]() { run(handler, env, call); });
  } catch (const std::exception& error) {
    // The runtime refused the task, which therefore never runs: answer here.
    if (responder) responder->reject(error.what());
  }
  return true;
}

}  // namespace corvix::commands
