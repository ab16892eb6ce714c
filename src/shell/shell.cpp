#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "common/json_write.h"

namespace corvix::shell {

namespace {

constexpr const char* kHandlerName = "corvix";

// window.corvixShell.invoke(name, args): resolves with the command's JSON value, rejects with
// the failure text itself (a string).
constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.corvix;
  if (!handler) return;
  const text = (e) => (e && typeof e.message === "string" ? e.message : String(e));
  const invoke = (name, args) =>
    new Promise((resolve, reject) => {
      try {
        const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
        const message = bytes
          ? { name, bytes: true }
          : { name, args: args === undefined ? {} : args };
        handler.postMessage(message).then(
          (text) => {
            const answer = JSON.parse(text);
            "err" in answer ? reject(answer.err) : resolve(answer.ok);
          },
          (e) => reject(text(e)));
      } catch (e) {
        reject(text(e));
      }
    });
  Object.defineProperty(window, "corvixShell", {
    value: Object.freeze({ invoke }),
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";

void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

bool has_app_scheme(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "corvix:");
}

/// A reply to one script message; answers on the main thread whatever thread calls it.
class WebKitReply final : public Reply {
 public:
  WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~WebKitReply() override {
    // Unanswered (a task dropped at exit): release the WebKit objects on the main thread.
    if (reply_ != nullptr) post(std::string());
  }

  void resolve_json(std::string json_text) override {
    post("{\"ok\":" + (json_text.empty() ? std::string("null") : json_text) + "}");
  }

  void reject(std::string text) override {
    std::string envelope = "{\"err\":";
    append_json_string(envelope, text);
    envelope += "}";
    post(std::move(envelope));
  }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string envelope;
  };

  void post(std::string envelope) {
    if (answered_.exchange(true)) return;
    auto* pending = new Pending{std::exchange(reply_, nullptr), std::exchange(context_, nullptr),
                                std::move(envelope)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (!p->envelope.empty()) {
            // The answer travels as text and is parsed in the page: a JSON value handed over as
            // an object would lose the order of its keys on the way.
            JSCValue* value = jsc_value_new_string(p->context, p->envelope.c_str());
            webkit_script_message_reply_return_value(p->reply, value);
            g_object_unref(value);
          }
          return G_SOURCE_REMOVE;
        },
        pending,
        [](gpointer data) {
          auto* p = static_cast<Pending*>(data);
          webkit_script_message_reply_unref(p->reply);
          g_object_unref(p->context);
          delete p;
        });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

struct App::Impl {
  struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  App* self = nullptr;
  Plugins plugins;
  std::function<void(App&)> setup;
  CommandHandler handler;
  ShellOptions options;
  WebKitWebContext* web_context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  int open_windows = 0;
  std::once_flag pool_once;
  std::unique_ptr<boost::asio::thread_pool> pool;

  /// The task runtime, created on first use.
  boost::asio::thread_pool& task_pool();

  void register_scheme();
  Result<Done> create_window(const WindowConfig& config);
  WebKitWebView* main_view() const {
    return windows.empty() ? nullptr : windows.begin()->second->view;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer data);
};

namespace {

struct BridgeTarget {
  App::Impl* impl;
  App::Impl::Window* window;
};

}  // namespace

void App::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = impl->self->context().page_files.serve(path == nullptr ? "/" : path);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* file = new ServedFile(std::move(served).value());
  GBytes* bytes = g_bytes_new_with_free_func(
      file->bytes.data(), file->bytes.size(),
      [](gpointer p) { delete static_cast<ServedFile*>(p); }, file);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  // The same type as a header too, so the page's fetch() sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean App::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  auto answer = std::make_shared<WebKitReply>(reply, jsc_value_get_context(value));
  // Only the application's own pages reach the commands.
  if (!has_app_scheme(webkit_web_view_get_uri(target->window->view))) {
    answer->reject("Commands are only answered for the application's own pages");
    return TRUE;
  }
  char* json = jsc_value_to_json(value, 0);
  auto call = parse_invoke_message(json == nullptr ? "" : json);
  g_free(json);
  if (!call) {
    answer->reject(call.error());
    return TRUE;
  }
  call.value().reply = answer;
  call.value().window = target->window->label;
  call.value().native_window = target->window->window;
  route_call(std::move(call).value(), target->impl->self->context().grants, target->impl->plugins,
             target->impl->handler);
  return TRUE;
}

gboolean App::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's default handling
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && has_app_scheme(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the application's pages; a clicked web link opens in the browser.
  const bool web_link =
      uri != nullptr && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
  if (web_link &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void App::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->self->context().config.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<App::Impl*>(d)->main_view();
                   }),
                   impl);
}

void App::Impl::register_scheme() {
  web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, kScheme, &App::Impl::on_scheme_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context), kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started",
                     G_CALLBACK(&App::Impl::on_automation_started), this);
  }
}

Result<Done> App::Impl::create_window(const WindowConfig& config) {
  auto entry = std::make_unique<Window>();
  Window* win = entry.get();
  win->label = config.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                              nullptr)) {
    g_object_unref(content);
    return Failure{"the command bridge could not be registered"};
  }
  auto* target = new BridgeTarget{this, win};
  g_signal_connect_data(
      content, "script-message-with-reply-received::corvix",
      G_CALLBACK(&App::Impl::on_script_message), target,
      [](gpointer p, GClosure*) { delete static_cast<BridgeTarget*>(p); }, GConnectFlags{});

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (view == nullptr) return Failure{"the web view could not be created"};
  win->view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&App::Impl::on_decide_policy), this);

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win->window), config.width, config.height);
  const RgbaImage& icon = self->context().default_window_icon;
  if (icon.width > 0 && !icon.rgba.empty()) {
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_icon(GTK_WINDOW(win->window), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  gtk_container_add(GTK_CONTAINER(win->window), view);

  // window.close() from the page, or a WebDriver session closing the window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer w) {
                     gtk_widget_destroy(GTK_WIDGET(w));
                   }),
                   win->window);
  g_signal_connect(win->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* impl = static_cast<App::Impl*>(d);
                     // The last window closed ends the loop.
                     if (--impl->open_windows == 0) gtk_main_quit();
                   }),
                   this);
  ++open_windows;

  const std::string uri = std::string(kOrigin) + "/" + config.url;
  webkit_web_view_load_uri(win->view, uri.c_str());
  gtk_widget_show_all(win->window);
  gtk_window_present(GTK_WINDOW(win->window));
  windows.emplace(config.label, std::move(entry));
  return Done{};
}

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
  impl_->register_scheme();
}

App::~App() {
  if (impl_->pool) {
    impl_->pool->stop();
    impl_->pool->join();
  }
}

boost::asio::thread_pool& App::Impl::task_pool() {
  std::call_once(pool_once, [this] {
    // One worker per logical processor. No task holds its worker while it waits: a server start
    // waits on the runtime's timers and asynchronous requests.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    pool = std::make_unique<boost::asio::thread_pool>(workers);
  });
  return *pool;
}

void App::spawn_task(std::function<void()> task) {
  boost::asio::post(impl_->task_pool(), std::move(task));
}

boost::asio::any_io_executor App::task_executor() {
  return impl_->task_pool().get_executor();
}

void* App::window(const std::string& label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second->window;
}

int App::run() {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<App::Impl*>(data);
        for (const auto& config : impl->self->context().config.windows) {
          if (auto created = impl->create_window(config); !created) {
            fail_startup("Failed to setup app: " + created.error());
          }
        }
        if (impl->setup) impl->setup(*impl->self);
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  return 0;
}

}  // namespace corvix::shell
