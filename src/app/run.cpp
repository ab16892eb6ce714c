#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "app/task_runtime.h"
#include "commands/dispatcher.h"
#include "engine/llama_server.h"
#include "shell/paths.h"
#include "shell/shell.h"
#include "store/database.h"

namespace corvix::app {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fail(std::string_view message, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::_Exit(101);
}

/// Answers the page's promise through the shell's reply.
class ShellResponder final : public commands::Responder {
 public:
  explicit ShellResponder(std::shared_ptr<shell::Reply> reply) : reply_(std::move(reply)) {}
  void resolve(std::string json) override { reply_->resolve_json(std::move(json)); }
  void reject(std::string text) override { reply_->reject(std::move(text)); }

 private:
  std::shared_ptr<shell::Reply> reply_;
};

/// Body of the thread that builds the application context. A failure there (only exhausted
/// memory can cause one) ends the process at once.
void* context_thread(void* out) {
  try {
    static_cast<std::optional<shell::AppContext>*>(out)->emplace(build_app_context());
  } catch (const std::exception& error) {
    fail("generated context failed during creation", error.what());
  }
  return nullptr;
}

shell::AppContext build_context_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  std::optional<shell::AppContext> context;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, &context_thread, &context);
  pthread_attr_destroy(&attributes);
  if (rc != 0) fail("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_setname_np(thread, "create-context");
  pthread_join(thread, nullptr);
  if (!context) fail("generated context failed during creation", "no context");
  return std::move(*context);
}

/// Opens the workspace database in `folder` and yields its pool; a failure ends the process.
store::DbPool setup_database(std::filesystem::path folder) {
  auto pool = store::init_db(folder);
  if (!pool) fail("Failed to initialize database", pool.error());
  return std::move(pool).value();
}

}  // namespace

void setup_app(shell::App& app) {
  auto folder = shell::app_data_dir(app.context().config.identifier, [](const char* name) {
    return static_cast<const char*>(std::getenv(name));
  });
  if (!folder) fail("failed to get app data dir", folder.error());
  auto pool = setup_database(std::move(folder).value());
  (void)app.state().manage(std::make_shared<store::DbPool>(std::move(pool)));
}

void run(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  auto llama_state = std::make_shared<engine::LlamaState>();
  // A page loaded anew counts the engine as stopped and has lost the server's key, so the server
  // it started is stopped with it: otherwise it would keep running, unusable, and block the next
  // start with "El servidor ya está en ejecución.".
  options.page_lost = [llama_state] { (void)engine::stop_llama_server(*llama_state); };

  auto folders = shell::executable_dir();
  engine::AppFolders app_folders;
  if (folders) app_folders = {folders.value(), folders.value()};

  shell::Builder builder;
  builder.plugin(shell::opener_plugin()).plugin(shell::dialog_plugin());
  builder.manage(llama_state);
  builder.setup(&setup_app);

  shell::App* app_handle = nullptr;
  // Lives until the process ends: run never returns, its workers end with the process.
  TaskRuntime runtime;
  builder.invoke_handler([&app_handle, &runtime, app_folders](shell::Call& call) {
    commands::CommandContext context{
        &app_handle->state(),
        [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); },
        runtime.executor(), app_folders};
    commands::Invocation invocation{call.name, std::move(call.args),
                                    std::make_shared<ShellResponder>(call.reply)};
    return commands::dispatch_command(context, invocation);
  });

  shell::AppContext context = build_context_on_large_stack();
  auto app = builder.build(std::move(context), options);
  if (!app) fail("error while running Corvix application", app.error());
  app_handle = app.value().get();

  const int code = app.value()->run();
  // A server still held, or one still starting, does not outlive the program.
  engine::end_llama_server_on_exit(*llama_state);
  // Detached tasks may still be running; they end with the process, unanswered.
  std::fflush(nullptr);
  std::_Exit(code);
}

int exe_main(int argc, char** argv) {
  run(argc, argv);
}

}  // namespace corvix::app
