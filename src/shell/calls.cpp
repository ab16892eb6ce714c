#include "shell/calls.h"

#include <algorithm>

namespace corvix::shell {

Result<Call> parse_invoke_message(std::string_view json_text) {
  auto message = nlohmann::json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return Failure{"malformed call"};
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return Failure{"malformed call"};
  Call call;
  call.name = name->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end() && *bytes == true) {
    call.args = std::nullopt;
  } else if (auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  } else {
    call.args = nlohmann::json::object();
  }
  return call;
}

const PluginCommand* Plugins::find(std::string_view key) const {
  if (!is_plugin_command(key)) return nullptr;
  key.remove_prefix(std::string_view("plugin:").size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return nullptr;
  const auto plugin_name = key.substr(0, bar);
  const auto command = key.substr(bar + 1);
  auto plugin = std::find_if(plugins_.begin(), plugins_.end(),
                             [&](const Plugin& p) { return p.name == plugin_name; });
  if (plugin == plugins_.end()) return nullptr;
  auto it = plugin->commands.find(command);
  return it == plugin->commands.end() ? nullptr : &it->second;
}

void route_call(Call call, const std::vector<PermissionGrant>& grants, const Plugins& plugins,
                const CommandHandler& handler) {
  if (is_plugin_command(call.name)) {
    const bool granted = std::any_of(grants.begin(), grants.end(), [&](const PermissionGrant& g) {
      return g.allows(call.window, call.name);
    });
    if (!granted) {
      call.reply->reject("Command " + call.name + " not allowed by ACL");
      return;
    }
    if (const PluginCommand* command = plugins.find(call.name)) {
      (*command)(call);
      return;
    }
    call.reply->reject("Command " + call.name + " not found");
    return;
  }
  auto reply = call.reply;
  const std::string name = call.name;
  if (!handler || !handler(call)) reply->reject("Command " + name + " not found");
}

}  // namespace corvix::shell
