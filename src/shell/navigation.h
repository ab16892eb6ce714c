#pragma once

// The navigation policy of the application's web views: a view never leaves the application's
// own pages.

#include <webkit2/webkit2.h>

namespace corvix::shell {

/// Whether `uri` is a page of the application's own scheme (null is not).
bool is_app_uri(const char* uri);

/// Makes `view` follow the policy: navigations to the application's scheme go ahead; a clicked
/// http(s) link (also one that asks for a new window) opens in the system browser instead; every
/// other navigation and new window is refused. Responses keep WebKit's default handling.
void install_navigation_policy(WebKitWebView* view);

}  // namespace corvix::shell
