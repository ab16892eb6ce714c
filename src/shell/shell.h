#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/managed_state.h"
#include "common/result.h"
#include "shell/app_context.h"
#include "shell/calls.h"
#include "shell/message_page.h"

namespace corvix::shell {

/// The private scheme the page files are served under, and the page's origin.
inline constexpr const char* kScheme = "corvix";
inline constexpr const char* kOrigin = "corvix://localhost";

struct ShellOptions {
  /// Lets WebKitWebDriver drive the window.
  bool automation = false;
  /// Runs on the main thread when a window's page has died with its web process, before the page
  /// is loaded again: what the page held is gone, so what the program keeps for it can go too.
  std::function<void()> page_lost;
};

class App;

/// Collects plug-ins, managed state, the setup step and the command handler, then builds the App.
class Builder {
 public:
  Builder();

  /// Registers a plug-in; its commands answer keys "plugin:{name}|{command}".
  Builder& plugin(Plugin plugin);
  /// Puts a process-wide value into the managed state.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_->manage(std::move(value));
    return *this;
  }
  /// The step run once on the main thread when the loop is ready and the windows exist.
  Builder& setup(std::function<void(App&)> step);
  /// The handler of the program's own commands.
  Builder& invoke_handler(CommandHandler handler);

  /// Creates the windowing event loop and initialises the plug-ins.
  Result<std::unique_ptr<App>> build(AppContext context, ShellOptions options);

 private:
  std::shared_ptr<ManagedState> state_;
  Plugins plugins_;
  std::function<void(App&)> setup_;
  CommandHandler handler_;
};

/// The running application: the windows and the managed state.
class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  ManagedState& state() { return *state_; }
  const AppContext& context() const { return context_; }

  /// The native window with this label, or null (a GtkWindow*).
  void* window(const std::string& label) const;

  /// Brings the window with this label to the front: shown again when it was hidden, raised and
  /// focused as far as the desktop allows.
  void present(const std::string& label);

  /// Shows `page` in the window with this label instead of its application page, which stops
  /// loading or running.
  void show_message_page(const std::string& label, const MessagePage& page);

  /// Creates the windows, runs the setup step, then runs the event loop until the last window
  /// is closed. Answers the loop's exit code; a window that cannot be created ends the process.
  int run();

  struct Impl;

 private:
  friend class Builder;
  App(std::shared_ptr<ManagedState> state, AppContext context, Plugins plugins,
      std::function<void(App&)> setup, CommandHandler handler, ShellOptions options);

  std::shared_ptr<ManagedState> state_;
  AppContext context_;
  std::unique_ptr<Impl> impl_;
};

/// The URL opener ("opener"): open_url for addresses in its scope, reveal_item_in_dir.
Plugin opener_plugin();
/// The file dialog ("dialog"): open, save and message.
Plugin dialog_plugin();

}  // namespace corvix::shell
