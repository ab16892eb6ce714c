#include "app/app_context.h"

#include "app/embedded_assets.h"
#include "shell/icon.h"

namespace corvix::app {

shell::AppContext build_app_context() {
  shell::AppContext context;
  context.config.product_name = kProductName;
  context.config.version = kVersion;
  context.config.identifier = kIdentifier;
  context.config.windows.push_back(shell::WindowConfig{
      .label = "main", .url = "index.html", .title = kProductName, .width = 800, .height = 600});

  // The page of the window "main" may call the file dialog (message, open, save) and the URL
  // opener (open_url, reveal_item_in_dir; addresses limited to the opener's scope).
  context.grants.push_back(shell::PermissionGrant{
      .window = "main",
      .commands = {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
                   "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}});

  context.page_files = shell::PageFiles(embedded_page_files());
  const auto ico = embedded_icon_ico();
  if (auto icon = shell::decode_ico_first_image({ico.data(), ico.size()})) {
    context.default_window_icon = std::move(icon).value();
  }
  return context;
}

}  // namespace corvix::app
