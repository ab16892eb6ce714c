#include "shell/automation.h"

#include <utility>

#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"

namespace corvix::shell {

void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  connect_signal<void(WebKitWebContext*, WebKitAutomationSession*)>(
      context, "automation-started",
      [name = std::move(product_name), main_view = std::move(main_view)](
          WebKitWebContext*, WebKitAutomationSession* session) {
        ApplicationInfoPtr info(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), name.c_str());
        webkit_application_info_set_version(info.get(), 0, 1, 0);
        webkit_automation_session_set_application_info(session, info.get());
        connect_signal<WebKitWebView*(WebKitAutomationSession*)>(
            session, "create-web-view",
            [main_view](WebKitAutomationSession*) { return main_view(); });
      });
}

}  // namespace corvix::shell
