#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app_context.h"
#include "app/task_runtime.h"
#include "commands/dispatcher.h"
#include "engine/llama_server.h"
#include "shell/handover.h"
#include "shell/paths.h"
#include "shell/shell.h"
#include "store/data_folder.h"
#include "store/database.h"
#include "store/startup_text.h"
#include "store/store_lock.h"

namespace corvix::app {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr int kStartupFailureCode = 101;
constexpr const char* kMainWindow = "main";

/// The socket a second start on the same data folder hands over through (shell/handover.h).
constexpr std::string_view kHandoverSocketName = "quillmere.sock";
/// How long a second start tries to reach the running copy (or to take the lock, while that copy
/// is ending) before it tells the user that Corvix is already open.
constexpr auto kHandoverPatience = std::chrono::seconds(10);
constexpr auto kHandoverRetry = std::chrono::milliseconds(200);

constexpr const char* kFailureHeading = "Corvix no puede abrir tus datos";
constexpr const char* kNoHomeFolder =
    "No se encontr\xc3\xb3 tu carpeta personal (la variable HOME), donde Corvix guarda sus datos.";
constexpr const char* kCloseToQuit = "Cierra esta ventana para salir.";

[[noreturn]] void fail(std::string_view message, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::_Exit(kStartupFailureCode);
}

/// A start-up failure the user is told about in the window.
struct StartupFailure {
  std::string message;  // the step's English message, as on standard error
  std::string error;    // the underlying English error
  std::string user_text;
};

/// What the start holds of the workspace: the checked data folder, the lock that makes this the
/// one program working on it, and the listener for later starts; or why it could not be had.
struct Workspace {
  std::optional<std::filesystem::path> path;
  std::shared_ptr<const store::DataFolder> folder;
  std::unique_ptr<store::StoreLock> lock;
  std::unique_ptr<shell::HandoverListener> listener;
  std::optional<StartupFailure> failure;
  int exit_code = 0;
};

StartupFailure database_failure(const std::string& error) {
  return {"Failed to initialize database", error, store::startup_failure_text(error)};
}

/// Claims the workspace before any window opens: resolves and checks the data folder and takes
/// its lock. When another copy holds the lock, it is asked to present its window and this process
/// ends at once (code 0), having opened no window and no database; when that copy does not answer
/// (it is ending, or stuck), the lock is tried again for a while before the user is told.
void claim_workspace(Workspace& workspace, const std::string& identifier) {
  auto path = shell::app_data_dir(
      identifier, [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
  if (!path) {
    workspace.failure = StartupFailure{"failed to get app data dir", path.error(), kNoHomeFolder};
    return;
  }
  workspace.path = path.value();
  auto folder = store::DataFolder::open(path.value());
  if (!folder) {
    workspace.failure = database_failure(folder.error());
    return;
  }
  workspace.folder = std::move(folder).value();
  const std::string socket = workspace.folder->entry(kHandoverSocketName).string();
  const auto deadline = std::chrono::steady_clock::now() + kHandoverPatience;
  for (;;) {
    auto lock = store::StoreLock::try_acquire(*workspace.folder);
    if (!lock) {
      workspace.failure = database_failure(lock.error());
      return;
    }
    if (lock.value()) {
      workspace.lock = std::move(lock).value();
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() > 0 && shell::hand_over(socket, left)) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      workspace.failure = database_failure(std::string(store::kStoreInUse));
      return;
    }
    std::this_thread::sleep_for(kHandoverRetry);
  }
}

/// Tells the user why the start failed: the English message on standard error at once, as ever,
/// and the Spanish reason in the window; the process ends with code 101 once it is closed.
void show_failure(shell::App& app, Workspace& workspace, const StartupFailure& failure) {
  std::fprintf(stderr, "%s: %s\n", failure.message.c_str(), failure.error.c_str());
  std::fflush(stderr);
  workspace.exit_code = kStartupFailureCode;
  shell::MessagePage page{kFailureHeading, {failure.user_text, kCloseToQuit}, {}};
  if (workspace.path) page.details.push_back("Carpeta de datos: " + workspace.path->string());
  page.details.push_back(failure.message + ": " + failure.error);
  app.show_message_page(kMainWindow, page);
}

/// The setup step, on the main thread once the window exists: opens the workspace database in
/// the claimed data folder and registers its pool as managed state, or shows why it cannot.
void setup_app(shell::App& app, Workspace& workspace) {
  if (workspace.failure) {
    show_failure(app, workspace, *workspace.failure);
    return;
  }
  auto pool = store::init_db(workspace.folder);
  if (!pool) {
    show_failure(app, workspace, database_failure(pool.error()));
    return;
  }
  (void)app.state().manage(std::make_shared<store::DbPool>(std::move(pool).value()));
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

}  // namespace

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
  // Lives until the process ends, as everything of run does.
  Workspace workspace;
  builder.setup([&workspace](shell::App& app) { setup_app(app, workspace); });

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

  claim_workspace(workspace, app_handle->context().config.identifier);
  if (workspace.lock) {
    // Without a listener the program works all the same; a later start then says that Corvix is
    // already open instead of bringing this window to the front.
    auto listener =
        shell::HandoverListener::listen(workspace.folder->entry(kHandoverSocketName).string(),
                                        [app_handle] { app_handle->present(kMainWindow); });
    if (listener) workspace.listener = std::move(listener).value();
  }

  const int code = app.value()->run();
  // A server still held, or one still starting, does not outlive the program.
  engine::end_llama_server_on_exit(*llama_state);
  // What was deleted for good leaves no copy in the write-ahead log.
  if (auto pool = app_handle->state().get<store::DbPool>()) (void)store::truncate_journal(*pool);
  // Detached tasks may still be running; they end with the process, unanswered.
  std::fflush(nullptr);
  std::_Exit(workspace.exit_code != 0 ? workspace.exit_code : code);
}

int exe_main(int argc, char** argv) {
  run(argc, argv);
}

}  // namespace corvix::app
