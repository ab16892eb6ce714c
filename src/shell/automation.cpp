/*
 * Sets up WebKit automation and a page script that logs Content Security Policy violations.
 * allow_automation enables automation on the context and, for each automation session, names the
 * application and answers each request for a new web view with whatever main_view returns.
 */
#include "shell/automation.h"

#include <utility>

#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"

namespace corvix::shell {

void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The create-web-view handler is connected inside automation-started, so each session gets its
  // own handler sharing the same main_view.
  connect_signal<void(WebKitWebContext*, WebKitAutomationSession*)>(
      context, "automation-started",
      [name = std::move(product_name), main_view = std::move(main_view)](
          WebKitWebContext*, WebKitAutomationSession* session) {
        ApplicationInfoPtr info(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), name.c_str());
        // The version reported is always 0.1.0, whatever version string the application has.
        webkit_application_info_set_version(info.get(), 0, 1, 0);
        webkit_automation_session_set_application_info(session, info.get());
        connect_signal<WebKitWebView*(WebKitAutomationSession*)>(
            session, "create-web-view",
            [main_view](WebKitAutomationSession*) { return main_view(); });
      });
}

void report_policy_violations(WebKitUserContentManager* content) {
  static constexpr const char* kReport = R"JS(document.addEventListener(
  "securitypolicyviolation",
  (e) => console.error("Content Security Policy violation: " + e.violatedDirective + " " +
                       e.blockedURI + " at " + e.sourceFile + ":" + e.lineNumber),
  true);)JS";
  // Injected at document start into every frame, with no allow or block list, so the listener is
  // in place before page scripts run. Its capture flag lets it see events before listeners in the
  // bubbling phase.
  UserScriptPtr script(webkit_user_script_new(kReport, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace corvix::shell
