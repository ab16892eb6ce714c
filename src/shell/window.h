#pragma once

// A window of the application: a GTK toplevel holding one web view that shows a page of the
// application's own scheme, with the command bridge and the navigation policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "shell/app_context.h"
#include "shell/bridge.h"

namespace corvix::shell {

/// A created window. GTK owns both widgets: the toplevel lives until it is destroyed, and
/// destroys its view with it.
struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

struct WindowOptions {
  /// The view is marked as controlled by automation (WebDriver).
  bool automation = false;
  /// The window's icon; none when empty.
  const RgbaImage* icon = nullptr;
  /// Receives the page's calls, with the window's label and native handle filled in.
  CallSink calls;
  /// Runs once when the toplevel has been destroyed (closed by the user, by the page's
  /// window.close() or by a WebDriver session).
  std::function<void()> destroyed;
  /// Runs when the page has died with its web process, before it is loaded again.
  std::function<void()> page_lost;
};

/// Creates, shows and presents the window `config` in `context`, and starts loading its page
/// (kOrigin + "/" + config.url). Fails when the bridge or the view cannot be set up.
Result<std::unique_ptr<Window>> create_window(WebKitWebContext* context, const WindowConfig& config,
                                              WindowOptions options);

}  // namespace corvix::shell
