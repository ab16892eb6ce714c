#pragma once

// The command bridge between a web view's page and the native side.
//
// The page's side: before any script of the page runs, the bridge defines
//   window.corvixShell.invoke(name, args) -> Promise
// which posts {name, args} (or {name, bytes: true} for a raw byte payload) to the script message
// handler "corvix" and resolves with the command's JSON value or rejects with its failure text.
// The native side answers every message through a Reply, from any thread.
//
// Closing the window (window_close.h): the page registers work to finish first with
//   window.corvixShell.onWindowClose(handler) -> unregister function
// where `handler` may return a promise; the window calls window.corvixShell.windowClosing(),
// which runs every handler and resolves when all of them have settled.

#include <webkit2/webkit2.h>

#include <functional>

#include "common/result.h"
#include "shell/calls.h"

namespace corvix::shell {

/// Receives one call of the page, its reply already attached, on the main thread.
using CallSink = std::function<void(Call call)>;

/// Adds the bridge to `view`, whose user content manager is `content`. Messages from pages that
/// are not the application's own are rejected; a message that is not a call is rejected with
/// "malformed call"; every other message becomes a Call handed to `sink`. Fails when the handler
/// cannot be registered.
Status install_bridge(WebKitWebView* view, WebKitUserContentManager* content, CallSink sink);

}  // namespace corvix::shell
