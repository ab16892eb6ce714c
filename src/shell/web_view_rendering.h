#pragma once

// How the web view draws, chosen by measurement on machines without a GPU (see
// tests/e2e/bench_stream_render.py). Header-only, so that the bench's bare window draws exactly as
// the application's window does.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace corvix::shell {

/// Whether the machine has a GPU render node (/dev/dri/renderD*). Without one, WebKit's accelerated
/// compositing runs on Mesa's software rasteriser.
inline bool has_gpu_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) found |= std::strncmp(name, "renderD", 7) == 0;
  g_dir_close(dir);
  return found;
}

/// Without a GPU the view draws without accelerated compositing: the page is painted on the CPU
/// into one image per frame instead of being rasterised and composited through software OpenGL,
/// which was slower while an answer streamed (the frame gaps) and now and then crashed the web
/// process inside the software driver. With a GPU, WebKit's defaults stay.
inline void apply_web_view_rendering(WebKitWebView* view) {
  if (has_gpu_render_node()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace corvix::shell
