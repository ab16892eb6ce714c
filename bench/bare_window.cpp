// The bare web view that Corvix's start-up, memory and bridge figures are compared with: one GTK 3
// window with one WebKitGTK view, a trivial page served from a private scheme, and a
// script-message bridge with replies and nothing else. tests/e2e/bench_startup.py and
// bench_bridge.py drive it through WebKitWebDriver exactly as they drive Corvix.
//
//   bare_window [--automation]
//
// The bench's own pages (the floor pages of tests/e2e/bench_stream_render.py) are served from this
// folder under the same scheme: bare://localhost/NAME serves bench/NAME for a plain file name
// ending in .html or .js (BARE_WINDOW_PAGES names another folder); any other path the bare page.
//
// The page gets the same call shape as Corvix's page: window.corvixShell.invoke(name, args)
// posts {name, args} to the handler "bare", and the native side answers with a JSON text that
// the page parses. Commands:
//   ping                 -> "pong"
//   json {bytes: N}      -> a JSON array of project-like objects, exactly N bytes long (N >= 2),
//                           built once per size and then answered as a fixed text.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"
#include "shell/web_view_rendering.h"

namespace {

using corvix::shell::adopt_object;
using corvix::shell::connect_signal;
using corvix::shell::GBytesPtr;
using corvix::shell::GCharPtr;
using corvix::shell::UserScriptPtr;

// The page asks one command at once and draws its answer; after that paint it sets the mark that
// bench_startup.py reads as "first screen drawn", as Corvix's page does for its workspace.
constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Bare</title></head>"
    "<body><div id=\"root\">bare</div><script>"
    "window.corvixShell.invoke(\"ping\").then((answer) => {"
    "document.getElementById(\"root\").textContent = answer;"
    "requestAnimationFrame(() => setTimeout(() => performance.mark(\"corvix:workspace-drawn\"), 0));"
    "});</script></body></html>";

constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.bare;
  const invoke = (name, args) =>
    handler.postMessage({ name, args: args === undefined ? {} : args }).then((text) => JSON.parse(text));
  Object.defineProperty(window, "corvixShell", { value: Object.freeze({ invoke }) });
})();)JS";

/// A JSON array of objects shaped like Corvix's projects, padded to exactly `bytes` bytes.
std::string fixed_json(std::size_t bytes) {
  if (bytes < 2) bytes = 2;
  std::string out = "[";
  std::string item;
  for (int id = 1;; ++id) {
    item.clear();
    if (id > 1) item += ',';
    item.append("{\"id\":").append(std::to_string(id));
    item.append(",\"name\":\"Proyecto ").append(std::to_string(id));
    item.append("\",\"systemPrompt\":\"\",\"memory\":\"\",");
    item.append("\"createdAt\":\"2026-01-01 00:00:00\",\"updatedAt\":\"2026-01-01 00:00:00\"}");
    if (out.size() + item.size() + 1 > bytes) break;
    out += item;
  }
  // Pad with white space, which JSON allows between values.
  out.append(bytes - 1 - out.size(), ' ');
  out += ']';
  return out;
}

struct Bare {
  WebKitWebView* view = nullptr;
  std::map<std::size_t, std::string> fixed;  // answers of `json`, by size

  std::string answer(const nlohmann::json& message) {
    const std::string name = message.value("name", "");
    if (name == "ping") return "\"pong\"";
    if (name == "json") {
      const auto bytes = message["args"].value("bytes", std::size_t{2});
      auto it = fixed.find(bytes);
      if (it == fixed.end()) it = fixed.emplace(bytes, fixed_json(bytes)).first;
      return it->second;
    }
    return "null";
  }
};

/// The bench page `path` names ("/NAME.html" or "/NAME.js"), or nothing.
bool read_bench_page(const char* path, std::string& body, const char*& type) {
  static const std::regex name(R"(/([A-Za-z0-9_-]+)\.(html|js))");
  std::cmatch match;
  if (path == nullptr || !std::regex_match(path, match, name)) return false;
  const char* folder = std::getenv("BARE_WINDOW_PAGES");
  std::ifstream file(
      std::string(folder != nullptr && *folder != '\0' ? folder : BARE_WINDOW_PAGES) + path);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  body = text.str();
  type = match[2] == "js" ? "text/javascript" : "text/html";
  return true;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string page;
  const char* type = "text/html";
  GBytesPtr bytes(read_bench_page(webkit_uri_scheme_request_get_path(request), page, type)
                      ? g_bytes_new(page.data(), page.size())
                      : g_bytes_new_static(kPage, std::string_view(kPage).size()));
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt_object(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation |= std::string_view(argv[i]) == "--automation";
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  static Bare bare;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", &serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    connect_signal<void(WebKitWebContext*, WebKitAutomationSession*)>(
        context, "automation-started", [](WebKitWebContext*, WebKitAutomationSession* session) {
          corvix::shell::ApplicationInfoPtr info(webkit_application_info_new());
          webkit_application_info_set_name(info.get(), "BareWindow");
          webkit_automation_session_set_application_info(session, info.get());
          connect_signal<WebKitWebView*(WebKitAutomationSession*)>(
              session, "create-web-view", [](WebKitAutomationSession*) { return bare.view; });
        });
  }

  auto content = adopt_object(webkit_user_content_manager_new());
  UserScriptPtr script(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "bare",
                                                                         nullptr);
  connect_signal<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      content.get(), "script-message-with-reply-received::bare",
      [](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) -> gboolean {
        GCharPtr json(jsc_value_to_json(value, 0));
        const std::string text =
            bare.answer(nlohmann::json::parse(json ? json.get() : "{}", nullptr, false));
        auto answer =
            adopt_object(jsc_value_new_string(jsc_value_get_context(value), text.c_str()));
        webkit_script_message_reply_return_value(reply, answer.get());
        return TRUE;
      });

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content.get(), "is-controlled-by-automation", automation, nullptr));
  bare.view = WEBKIT_WEB_VIEW(view);
  corvix::shell::apply_web_view_rendering(bare.view);  // drawn as Corvix's window is
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  connect_signal<void(WebKitWebView*)>(view, "close",
                                       [window](WebKitWebView*) { gtk_widget_destroy(window); });
  connect_signal<void(GtkWidget*)>(window, "destroy", [](GtkWidget*) { gtk_main_quit(); });
  webkit_web_view_load_uri(bare.view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
