#include "shell/window.h"

#include <utility>

#include "shell/automation.h"
#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"
#include "shell/navigation.h"
#include "shell/page_recovery.h"
#include "shell/shell.h"
#include "shell/web_view_rendering.h"
#include "shell/window_close.h"

namespace corvix::shell {

namespace {

void set_icon(GtkWindow* window, const RgbaImage& icon) {
  if (icon.width <= 0 || icon.rgba.empty()) return;
  GBytesPtr pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = adopt_object(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                       icon.width, icon.height, icon.width * 4));
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

Result<std::unique_ptr<Window>> create_window(WebKitWebContext* context, const WindowConfig& config,
                                              WindowOptions options) {
  auto win = std::make_unique<Window>();
  win->label = config.label;

  auto content = adopt_object(webkit_user_content_manager_new());
  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  if (view == nullptr) return Failure{"the web view could not be created"};
  win->view = WEBKIT_WEB_VIEW(view);
  apply_web_view_rendering(win->view);
  if (options.automation) {
    // Under test the page's console, the policy's refusals among it, goes to the standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(win->view), TRUE);
    report_policy_violations(content.get());
  }

  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win->window), config.width, config.height);
  if (options.icon != nullptr) set_icon(GTK_WINDOW(win->window), *options.icon);
  gtk_container_add(GTK_CONTAINER(win->window), view);  // the window now owns the view

  auto bridge = install_bridge(
      win->view, content.get(),
      [label = win->label, native = win->window, calls = std::move(options.calls)](Call call) {
        call.window = label;
        call.native_window = native;
        calls(std::move(call));
      });
  if (!bridge) {
    gtk_widget_destroy(win->window);
    return Failure{bridge.error()};
  }
  install_navigation_policy(win->view);

  // The close button, the page's window.close() and a WebDriver session closing the window: the
  // page stores what it still holds first.
  install_close_handshake(win->window, win->view);
  connect_signal<void(GtkWidget*)>(win->window, "destroy",
                                   [destroyed = std::move(options.destroyed)](GtkWidget*) {
                                     if (destroyed) destroyed();
                                   });

  const std::string uri = std::string(kOrigin) + "/" + config.url;
  install_page_recovery(win->view, uri, std::move(options.page_lost));
  webkit_web_view_load_uri(win->view, uri.c_str());
  gtk_widget_show_all(win->window);
  gtk_window_present(GTK_WINDOW(win->window));
  return win;
}

}  // namespace corvix::shell
