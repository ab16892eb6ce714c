#include "shell/bridge.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "common/json_write.h"
#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"
#include "shell/navigation.h"

namespace corvix::shell {

namespace {

constexpr const char* kHandlerName = "corvix";

// window.corvixShell.invoke(name, args): resolves with the command's JSON value, rejects with
// the failure text itself (a string).
constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.corvix;
  if (!handler) return;
  const text = (e) => (e && typeof e.message === "string" ? e.message : String(e));
  const invoke = (name, args) =>
    new Promise((resolve, reject) => {
      try {
        const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
        const message = bytes
          ? { name, bytes: true }
          : { name, args: args === undefined ? {} : args };
        handler.postMessage(message).then(
          (text) => {
            const answer = JSON.parse(text);
            "err" in answer ? reject(answer.err) : resolve(answer.ok);
          },
          (e) => reject(text(e)));
      } catch (e) {
        reject(text(e));
      }
    });
  // Work the page must finish before its window closes (an edit waiting for its save).
  const closeHandlers = new Set();
  const onWindowClose = (handler) => {
    closeHandlers.add(handler);
    return () => { closeHandlers.delete(handler); };
  };
  const windowClosing = () =>
    Promise.allSettled([...closeHandlers].map((handler) => Promise.resolve().then(handler)))
      .then(() => undefined);
  Object.defineProperty(window, "corvixShell", {
    value: Object.freeze({ invoke, onWindowClose, windowClosing }),
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";

/// The reply to one script message. Answers on the main thread whatever thread calls it; the
/// WebKit objects it holds are released there too, answered or not.
class WebKitReply final : public Reply {
 public:
  WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(ref_object(context)) {}

  ~WebKitReply() override {
    // Unanswered (a task dropped at exit): only release the WebKit objects.
    if (!answered_.exchange(true)) post(std::string());
  }

  void resolve_json(std::string json_text) override {
    if (answered_.exchange(true)) return;
    // The envelope goes around the text in its own buffer: no second buffer for a long answer.
    if (json_text.empty()) json_text = "null";
    json_text.insert(0, "{\"ok\":");
    json_text.push_back('}');
    post(std::move(json_text));
  }

  void reject(std::string text) override {
    if (answered_.exchange(true)) return;
    std::string envelope = "{\"err\":";
    append_json_string(envelope, text);
    envelope += "}";
    post(std::move(envelope));
  }

 private:
  /// Hands the envelope (empty: no answer) and the WebKit objects to the main thread.
  void post(std::string envelope) {
    invoke_on_main(
        [reply = std::move(reply_), context = std::move(context_), envelope = std::move(envelope)] {
          if (envelope.empty()) return;
          // The answer travels as text and is parsed in the page: a JSON value handed over as an
          // object would lose the order of its keys on the way. Made from the bytes, the string
          // is copied once (an ASCII text is not widened to UTF-16 on the way).
          GBytesPtr bytes(g_bytes_new_static(envelope.data(), envelope.size()));
          auto value = adopt_object(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
          webkit_script_message_reply_return_value(reply.get(), value.get());
        });
  }

  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

Status install_bridge(WebKitWebView* view, WebKitUserContentManager* content, CallSink sink) {
  UserScriptPtr script(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                              nullptr)) {
    return Failure{"the command bridge could not be registered"};
  }
  connect_signal<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      content, "script-message-with-reply-received::corvix",
      [view, sink = std::move(sink)](WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply) -> gboolean {
        auto answer = std::make_shared<WebKitReply>(reply, jsc_value_get_context(value));
        // Only the application's own pages reach the commands.
        if (!is_app_uri(webkit_web_view_get_uri(view))) {
          answer->reject("Commands are only answered for the application's own pages");
          return TRUE;
        }
        GCharPtr json(jsc_value_to_json(value, 0));
        auto call = parse_invoke_message(json == nullptr ? "" : json.get());
        if (!call) {
          answer->reject(call.error());
          return TRUE;
        }
        call.value().reply = std::move(answer);
        sink(std::move(call).value());
        return TRUE;
      });
  return Done{};
}

}  // namespace corvix::shell
