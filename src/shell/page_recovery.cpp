#include "shell/page_recovery.h"

#include <deque>
#include <utility>

#include "shell/glib_callbacks.h"

namespace corvix::shell {

namespace {

constexpr std::size_t kMaxReloads = 3;
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

constexpr const char* kGiveUpPage =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"UTF-8\"><title>Corvix</title></head>"
    "<body style=\"font-family: sans-serif; margin: 48px; color: #231f16; background: #f3efe6\">"
    "<h1 style=\"font-size: 20px\">Corvix no puede mostrar su ventana</h1>"
    "<p>La vista se cerr\xc3\xb3 por un fallo varias veces seguidas. Tus proyectos y chats "
    "guardados "
    "no se han perdido. Cierra Corvix y vuelve a abrirlo.</p></body></html>";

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
          webkit_web_view_load_alternate_html(web_view, kGiveUpPage, page_uri.c_str(), nullptr);
          return;
        }
        const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? kReloadAfterMemory
                                                                             : kReloadAfterCrash;
        const std::string uri = page_uri + "?" + kReloadFlag + "=" + why;
        webkit_web_view_load_uri(web_view, uri.c_str());
      });
}

}  // namespace corvix::shell
