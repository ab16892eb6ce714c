#pragma once

#include <set>
#include <string>
#include <string_view>

namespace corvix::shell {

/// The plug-in commands a window's page may call, as keys "plugin:{plug-in}|{command}".
/// The program's own commands need no grant.
struct PermissionGrant {
  std::string window;
  std::set<std::string, std::less<>> commands;

  bool allows(std::string_view window_label, std::string_view command) const {
    return window_label == window && commands.contains(command);
  }
};

/// Whether a command name addresses a plug-in ("plugin:" prefix).
inline bool is_plugin_command(std::string_view name) {
  return name.starts_with("plugin:");
}

/// Whether the URL opener may open this address: "mailto:*", "tel:*", "http://*" or "https://*".
/// The scheme is compared without regard to letter case; an address holding white space or
/// control characters is refused.
bool url_in_opener_scope(std::string_view url);

}  // namespace corvix::shell
