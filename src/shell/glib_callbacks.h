#pragma once

// Typed GLib callbacks. A C++ callable is moved into the signal connection or the main-loop source
// it serves and destroyed with it, and the function GLib calls has exactly the handler type the
// signal declares, so no callback is cast from a mismatched type and no user data outlives (or
// dies before) its connection.

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvix::shell {

namespace detail {

template <class Signature>
struct SignalThunk;

template <class R, class... Args>
struct SignalThunk<R(Args...)> {
  template <class F>
  static R call(Args... args, gpointer data) {
    return (*static_cast<F*>(data))(args...);
  }
};

template <class F>
void delete_callable(gpointer data, GClosure*) {
  delete static_cast<F*>(data);
}

template <class F>
void delete_source_callable(gpointer data) {
  delete static_cast<F*>(data);
}

template <class F>
gboolean run_once(gpointer data) {
  (*static_cast<F*>(data))();
  return G_SOURCE_REMOVE;
}

template <class F>
void ready_once(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<F> owned(static_cast<F*>(data));
  (*owned)(source, result);
}

}  // namespace detail

/// Connects `handler` to `signal` of the GObject `instance`. `Signature` is the signal's handler
/// type without its trailing user-data pointer, for example
///   connect_signal<void(WebKitWebView*)>(view, "close", [](WebKitWebView*) { ... });
/// The handler lives as long as the connection (until the instance is finalised).
template <class Signature, class F>
gulong connect_signal(gpointer instance, const char* signal, F&& handler) {
  using Handler = std::decay_t<F>;
  auto* owned = new Handler(std::forward<F>(handler));
  // GCallback is GLib's generic function type; the thunk has the signal's exact handler type.
  return g_signal_connect_data(
      instance, signal,
      reinterpret_cast<GCallback>(&detail::SignalThunk<Signature>::template call<Handler>), owned,
      &detail::delete_callable<Handler>, GConnectFlags{});
}

/// Runs `task` once on the main loop's thread: at once when called on that thread while it owns
/// the default main context, otherwise from the loop. An unrun task is destroyed with the loop.
template <class F>
void invoke_on_main(F&& task) {
  using Task = std::decay_t<F>;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &detail::run_once<Task>,
                             new Task(std::forward<F>(task)),
                             &detail::delete_source_callable<Task>);
}

/// Runs `task` once from the main loop, when it is idle at `priority`.
template <class F>
void add_idle_once(int priority, F&& task) {
  using Task = std::decay_t<F>;
  g_idle_add_full(priority, &detail::run_once<Task>, new Task(std::forward<F>(task)),
                  &detail::delete_source_callable<Task>);
}

/// Runs `task` once from the main loop after `interval_ms` milliseconds. An unrun task is
/// destroyed with the loop.
template <class F>
void add_timeout_once(guint interval_ms, F&& task) {
  using Task = std::decay_t<F>;
  g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, &detail::run_once<Task>,
                     new Task(std::forward<F>(task)), &detail::delete_source_callable<Task>);
}

/// The callback and user data of an asynchronous GIO-style call: `done(source, result)` runs once
/// when the call completes, and is destroyed then. Pass both to the call, e.g.
///   auto [callback, data] = async_ready_once([](GObject*, GAsyncResult*) { ... });
template <class F>
std::pair<GAsyncReadyCallback, gpointer> async_ready_once(F&& done) {
  using Done = std::decay_t<F>;
  return {&detail::ready_once<Done>, new Done(std::forward<F>(done))};
}

}  // namespace corvix::shell
