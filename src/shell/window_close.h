#pragma once

// Closing a window without losing what its page still holds. The page may keep an edit that it
// stores only after a pause (the project editor waits 700 ms after the last key); a window that
// went away at once would end the process before that edit reached the store. So a close asks
// the page first and waits, for a bounded time, until the page says it is done.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace corvix::shell {

/// How long a close waits for the page at most.
inline constexpr std::chrono::milliseconds kCloseWaitBound{2000};

/// Makes every close of `window` (its close button: GTK's "delete-event"; and a close asked by
/// the view: the page's window.close() or a WebDriver session) first run the page's close
/// handlers through `window.corvixShell.windowClosing()` (bridge.h) in `view`, then destroy the
/// window. The window is destroyed as soon as the handlers have ended, failed or cannot run (no
/// page, a dead web process), and after `bound` at the latest (a hung page). Further close
/// requests while it waits change nothing.
void install_close_handshake(GtkWidget* window, WebKitWebView* view,
                             std::chrono::milliseconds bound = kCloseWaitBound);

}  // namespace corvix::shell
