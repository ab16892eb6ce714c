#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "shell/automation.h"
#include "shell/glib_callbacks.h"
#include "shell/scheme.h"
#include "shell/window.h"

namespace corvix::shell {

namespace {

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

struct App::Impl {
  App* self = nullptr;
  Plugins plugins;
  std::function<void(App&)> setup;
  CommandHandler handler;
  ShellOptions options;
  WebKitWebContext* web_context = nullptr;  // WebKit's default context, never released
  std::map<std::string, std::unique_ptr<Window>> windows;
  int open_windows = 0;

  WebKitWebView* main_view() const {
    return windows.empty() ? nullptr : windows.begin()->second->view;
  }

  /// Creates the configured windows and runs the setup step; a window that cannot be created
  /// ends the process.
  void start() {
    for (const auto& config : self->context().config.windows) {
      WindowOptions window_options;
      window_options.automation = options.automation;
      window_options.icon = &self->context().default_window_icon;
      window_options.calls = [this](Call call) {
        route_call(std::move(call), self->context().grants, plugins, handler);
      };
      window_options.page_lost = options.page_lost;
      window_options.destroyed = [this] {
        // The last window closed ends the loop.
        if (--open_windows == 0) gtk_main_quit();
      };
      auto created = create_window(web_context, config, std::move(window_options));
      if (!created) fail_startup("Failed to setup app: " + created.error());
      ++open_windows;
      windows.emplace(config.label, std::move(created).value());
    }
    if (setup) setup(*self);
  }
};

Builder::Builder() : state_(std::make_shared<ManagedState>()) {}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.add(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<void(App&)> step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context, ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Failure{"failed to initialise GTK: cannot open display"};
  }
  return std::unique_ptr<App>(new App(state_, std::move(context), std::move(plugins_),
                                      std::move(setup_), std::move(handler_), options));
}

App::App(std::shared_ptr<ManagedState> state, AppContext context, Plugins plugins,
         std::function<void(App&)> setup, CommandHandler handler, ShellOptions options)
    : state_(std::move(state)), context_(std::move(context)), impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->plugins = std::move(plugins);
  impl_->setup = std::move(setup);
  impl_->handler = std::move(handler);
  impl_->options = options;
  impl_->web_context = webkit_web_context_get_default();
  register_page_scheme(impl_->web_context, context_.page_files);
  if (options.automation) {
    allow_automation(impl_->web_context, context_.config.product_name,
                     [impl = impl_.get()] { return impl->main_view(); });
  }
}

App::~App() = default;

void* App::window(const std::string& label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second->window;
}

void App::present(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it != impl_->windows.end()) gtk_window_present(GTK_WINDOW(it->second->window));
}

void App::show_message_page(const std::string& label, const MessagePage& page) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return;
  const std::string html = message_page_html(page);
  const char* uri = webkit_web_view_get_uri(it->second->view);
  webkit_web_view_load_alternate_html(it->second->view, html.c_str(),
                                      uri != nullptr ? uri : kOrigin, nullptr);
}

int App::run() {
  add_idle_once(G_PRIORITY_HIGH, [impl = impl_.get()] { impl->start(); });
  gtk_main();
  return 0;
}

}  // namespace corvix::shell
