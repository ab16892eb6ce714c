#include "shell/page_recovery.h"

#include <deque>
#include <utility>

#include "shell/glib_callbacks.h"
#include "shell/message_page.h"

namespace corvix::shell {

namespace {

constexpr std::size_t kMaxReloads = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

const std::string& give_up_page() {
  static const std::string html = message_page_html(
      {"Corvix no puede mostrar su ventana",
       {"La vista se cerr\xc3\xb3 por un fallo varias veces seguidas. Tus proyectos y chats "
        "guardados no se han perdido. Cierra Corvix y vuelve a abrirlo."},
       {}});
  return html;
}

}  // namespace

void install_page_recovery(WebKitWebView* view, std::string page_uri,
                           std::function<void()> page_lost) {
  connect_signal<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [page_uri = std::move(page_uri), page_lost = std::move(page_lost),
       ends = std::deque<gint64>{}](WebKitWebView* web_view,
                                    WebKitWebProcessTerminationReason reason) mutable {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        if (page_lost) page_lost();
        const gint64 now = g_get_monotonic_time();
        while (!ends.empty() && now - ends.front() > kReloadWindowUs) ends.pop_front();
        ends.push_back(now);
        if (ends.size() > kMaxReloads) {
          webkit_web_view_load_alternate_html(web_view, give_up_page().c_str(), page_uri.c_str(),
                                              nullptr);
          return;
        }
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? kReloadAfterMemory
                                                                             : kReloadAfterCrash;
        const std::string uri = page_uri + "?" + kReloadFlag + "=" + why;
        webkit_web_view_load_uri(web_view, uri.c_str());
      });
}

}  // namespace corvix::shell
