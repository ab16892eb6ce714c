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

/// Under test: every refusal of the page's content-security policy, also one the page's script
/// caught (an eval probe), is written to the console as "Content Security Policy violation: ...",
/// so that the tests find it in the console output.
void report_policy_violations(WebKitUserContentManager* content);

}  // namespace corvix::shell
