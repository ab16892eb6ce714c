#pragma once

// Lets WebKitWebDriver drive the application's window.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvix::shell {

/// Allows automation on `context`. A session that starts gets the application's name (the
/// driver's browser name must match it) and version 0.1.0, and its "create-web-view" request is
/// answered with `main_view()`, the view of the first window.
void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> main_view);

}  // namespace corvix::shell
