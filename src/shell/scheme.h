#pragma once

// The application's private URI scheme, serving the embedded page files to the web views.

#include <webkit2/webkit2.h>

#include "shell/page_files.h"

namespace corvix::shell {

/// Registers the scheme kScheme on `context` (as a secure scheme) and answers each of its
/// requests from `files`: the served file's bytes with its content type (also as a Content-Type
/// header, so the page's fetch() sees it) and status 200, or a not-found error when nothing is
/// served. `files` must outlive `context`'s use of the scheme (the process).
void register_page_scheme(WebKitWebContext* context, const PageFiles& files);

}  // namespace corvix::shell
