#include "shell/window_close.h"

#include <memory>

#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"

namespace corvix::shell {

namespace {

// Resolves when the page's close handlers have ended; a page without the bridge has none.
constexpr const char* kClosingScript =
    "const shell = window.corvixShell;"
    "return shell && typeof shell.windowClosing === 'function'"
    " ? shell.windowClosing().then(() => null) : null;";

/// One window's close: asked for once, ended once.
struct CloseState {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool asked = false;
  /// The window is gone, or is being destroyed by this close.
  bool ended = false;
};

void end_close(const std::shared_ptr<CloseState>& state) {
  if (state->ended) return;
  state->ended = true;
  gtk_widget_destroy(state->window);
}

void ask_page_then_close(const std::shared_ptr<CloseState>& state,
                         std::chrono::milliseconds bound) {
  if (state->asked || state->ended) return;
  state->asked = true;
  add_timeout_once(static_cast<guint>(bound.count()), [state] { end_close(state); });
  auto [callback, data] = async_ready_once([state](GObject* source, GAsyncResult* result) {
    // The answer itself (null, or the failure of a page that cannot run the script) is dropped.
    GErrorPtr error;
    adopt_object(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                       result, out_error(error)));
    end_close(state);
  });
  webkit_web_view_call_async_javascript_function(state->view, kClosingScript, -1, nullptr, nullptr,
                                                 nullptr, nullptr, callback, data);
}

}  // namespace

void install_close_handshake(GtkWidget* window, WebKitWebView* view,
                             std::chrono::milliseconds bound) {
  auto state = std::make_shared<CloseState>();
  state->window = window;
  state->view = view;
  connect_signal<gboolean(GtkWidget*, GdkEvent*)>(
      window, "delete-event", [state, bound](GtkWidget*, GdkEvent*) -> gboolean {
        ask_page_then_close(state, bound);
        return TRUE;  // the window stays until the page is done
      });
  connect_signal<void(WebKitWebView*)>(
      view, "close", [state, bound](WebKitWebView*) { ask_page_then_close(state, bound); });
  // Destroyed by any other way: nothing is left to close.
  connect_signal<void(GtkWidget*)>(window, "destroy", [state](GtkWidget*) { state->ended = true; });
}

}  // namespace corvix::shell
