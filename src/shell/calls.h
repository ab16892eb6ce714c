#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/permissions.h"

namespace corvix::shell {

/// Answers one call of the page. Either method may be called from any thread, once per call;
/// the answer reaches the page on the main thread.
class Reply {
 public:
  virtual ~Reply() = default;
  /// Resolves the page's promise with a value given as compact JSON text.
  virtual void resolve_json(std::string json_text) = 0;
  /// Rejects the page's promise with exactly this text.
  virtual void reject(std::string text) = 0;
};

/// One named call of the page.
struct Call {
  std::string name;
  /// The arguments; none when the page sent raw bytes instead of JSON.
  std::optional<nlohmann::json> args;
  std::shared_ptr<Reply> reply;
  /// Label of the window whose page made the call.
  std::string window;
  /// That window's native handle (a GtkWindow*), for plug-ins that open dialogs over it.
  void* native_window = nullptr;
};

/// Reads the message the page's `invoke` posts: {"name": text, "args": any} or
/// {"name": text, "bytes": true}. Fails on anything else.
Result<Call> parse_invoke_message(std::string_view json_text);

/// The handler of the program's own commands; answers whether it knew the name. When it did not,
/// the call is left unanswered and the shell rejects it.
using CommandHandler = std::function<bool(Call&)>;

/// One plug-in command: gets the call (its window, arguments and reply) and answers it.
using PluginCommand = std::function<void(Call&)>;

struct Plugin {
  std::string name;
  std::map<std::string, PluginCommand, std::less<>> commands;
};

/// The plug-ins of the application, in registration order, with the routing of a call.
class Plugins {
 public:
  void add(Plugin plugin) { plugins_.push_back(std::move(plugin)); }

  /// The plug-in command behind a key "plugin:{plug-in}|{command}", or null.
  const PluginCommand* find(std::string_view key) const;

  const std::vector<Plugin>& all() const { return plugins_; }

 private:
  std::vector<Plugin> plugins_;
};

/// Routes one call: plug-in keys are checked against the window's grants first ("Command {} not
/// allowed by ACL"), then run by their plug-in; other names go to the command handler. A name
/// that nothing answers is rejected with "Command {} not found".
void route_call(Call call, const std::vector<PermissionGrant>& grants, const Plugins& plugins,
                const CommandHandler& handler);

}  // namespace corvix::shell
