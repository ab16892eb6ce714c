#pragma once

// Owners for the GLib, GObject and WebKit values the window layer holds, so that every path
// releases each reference exactly once. Each owner adopts a reference the caller already holds
// (a "transfer full" return value); none of them adds one.

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace corvix::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

/// One reference to a GObject (a web view's content manager, a response, a stream, ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

/// Adopts `object`, a reference the caller owns; null stays null.
template <class T>
GObjectPtr<T> adopt_object(T* object) {
  return GObjectPtr<T>(object);
}

/// Adds a reference to `object` and owns that one.
template <class T>
GObjectPtr<T> ref_object(T* object) {
  return GObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
/// An error returned through a GError** out-parameter: `GErrorPtr e; f(..., out_error(e));`.
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

/// Fills a GErrorPtr from a GError** out-parameter when the call it was passed to returns.
class OutError {
 public:
  explicit OutError(GErrorPtr& owner) : owner_(owner) {}
  ~OutError() { owner_.reset(error_); }
  OutError(const OutError&) = delete;
  OutError& operator=(const OutError&) = delete;
  operator GError**() { return &error_; }

 private:
  GErrorPtr& owner_;
  GError* error_ = nullptr;
};
inline OutError out_error(GErrorPtr& owner) {
  return OutError(owner);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
/// A string the caller must g_free (g_path_get_dirname, jsc_value_to_json, ...).
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
/// One reference to a script message's reply (a boxed type, not a GObject).
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

struct ApplicationInfoUnref {
  void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
};
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, ApplicationInfoUnref>;

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

}  // namespace corvix::shell
