#pragma once

// A page whose web process ends (a crash, for example in the graphics driver, or the memory limit)
// leaves the window blank. The window loads its page again instead, with a query flag that makes
// the page tell the user what happened.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvix::shell {

/// The query flag and its values, as the page reads them.
inline constexpr const char* kReloadFlag = "recargada";
inline constexpr const char* kReloadAfterCrash = "fallo";
inline constexpr const char* kReloadAfterMemory = "memoria";

/// Reloads `page_uri` (without query) in `view` whenever the view's web process ends by itself,
/// after running `page_lost` (when set). After three such ends within a minute it stops and shows
/// a short message instead, so that a page that cannot be shown does not restart its process
/// without end.
void install_page_recovery(WebKitWebView* view, std::string page_uri,
                           std::function<void()> page_lost);

}  // namespace corvix::shell
