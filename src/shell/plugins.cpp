#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"
#include "shell/shell.h"

namespace corvix::shell {

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view text) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(text);
}

const nlohmann::json* object_member(const std::optional<nlohmann::json>& args,
                                    std::string_view key) {
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

/// "*.gguf" matching any letter case, since GTK patterns compare exactly.
std::string case_free_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(byte));
      pattern += static_cast<char>(g_ascii_toupper(byte));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

Result<DialogOptions> read_dialog_options(const Call& call, std::string_view command) {
  DialogOptions out;
  const nlohmann::json* options = object_member(call.args, "options");
  if (options == nullptr || options->is_null()) return out;
  if (!options->is_object()) {
    return Failure{invalid_args("options", command, "expected an object")};
  }
  auto fail = [&](const char* what) { return Failure{invalid_args("options", command, what)}; };
  for (const auto& [key, value] : options->items()) {
    if (value.is_null()) continue;
    if (key == "multiple" || key == "directory") {
      if (!value.is_boolean()) return fail("expected a boolean");
      (key == "multiple" ? out.multiple : out.directory) = value.get<bool>();
    } else if (key == "defaultPath" || key == "title") {
      if (!value.is_string()) return fail("expected a string");
      (key == "title" ? out.title : out.default_path) = value.get<std::string>();
    } else if (key == "filters") {
      if (!value.is_array()) return fail("expected an array of filters");
      for (const auto& filter : value) {
        if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
            !filter.contains("extensions") || !filter["extensions"].is_array()) {
          return fail("expected filters as {name, extensions}");
        }
        DialogOptions::Filter f{filter["name"].get<std::string>(), {}};
        for (const auto& extension : filter["extensions"]) {
          if (!extension.is_string()) return fail("expected extensions as strings");
          f.extensions.push_back(extension.get<std::string>());
        }
        out.filters.push_back(std::move(f));
      }
    }
  }
  return out;
}

void run_file_dialog(Call& call, GtkFileChooserAction action, std::string_view command) {
  auto options = read_dialog_options(call, command);
  if (!options) {
    call.reply->reject(options.error());
    return;
  }
  const DialogOptions& o = options.value();
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN && o.directory) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  const std::string title =
      o.title.value_or(action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Guardar" : "Abrir");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(call.native_window), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN)
    gtk_file_chooser_set_select_multiple(chooser, o.multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& filter : o.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(f, case_free_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  if (o.default_path && !o.default_path->empty()) {
    const std::string& path = *o.default_path;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE &&
               !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      GCharPtr folder(g_path_get_dirname(path.c_str()));
      GCharPtr name(g_path_get_basename(path.c_str()));
      if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.get());
      gtk_file_chooser_set_current_name(chooser, name.get());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }

  // The dialog holds its own reference until it has answered; the signal handler drops it.
  const bool multiple = o.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN;
  connect_signal<void(GtkNativeDialog*, gint)>(
      dialog, "response", [reply = call.reply, multiple](GtkNativeDialog* d, gint response) {
        GObjectPtr<GtkNativeDialog> owned(d);
        if (response != GTK_RESPONSE_ACCEPT) {
          reply->resolve_json("null");
          return;
        }
        nlohmann::json answer = multiple ? nlohmann::json::array() : nlohmann::json();
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        for (GSList* it = names; it != nullptr; it = it->next) {
          auto* name = static_cast<gchar*>(it->data);
          if (multiple) {
            answer.push_back(name);
          } else if (answer.is_null()) {
            answer = name;
          }
        }
        g_slist_free_full(names, g_free);
        reply->resolve_json(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

/// A required text argument, or the call's rejection.
std::optional<std::string> text_arg(Call& call, std::string_view key, std::string_view command) {
  const nlohmann::json* value = object_member(call.args, key);
  if (value == nullptr) {
    call.reply->reject(invalid_args(
        key, command,
        "command " + std::string(command) + " missing required key " + std::string(key)));
    return std::nullopt;
  }
  if (!value->is_string()) {
    call.reply->reject(invalid_args(key, command, "expected a string"));
    return std::nullopt;
  }
  return value->get<std::string>();
}

void show_message(Call& call) {
  auto message = text_arg(call, "message", "message");
  if (!message) return;
  std::string title;
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (const auto* t = object_member(call.args, "title"); t != nullptr && t->is_string()) {
    title = t->get<std::string>();
  }
  if (const auto* k = object_member(call.args, "kind"); k != nullptr && k->is_string()) {
    if (*k == "warning") type = GTK_MESSAGE_WARNING;
    if (*k == "error") type = GTK_MESSAGE_ERROR;
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(call.native_window), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_OK, "%s", message->c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  connect_signal<void(GtkDialog*, gint)>(dialog, "response",
                                         [reply = call.reply](GtkDialog* d, gint) {
                                           reply->resolve_json("true");
                                           gtk_widget_destroy(GTK_WIDGET(d));
                                         });
  gtk_widget_show_all(dialog);
}

void launch(Call& call, const std::string& uri, const std::string& what) {
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, out_error(error))) {
    call.reply->reject("Failed to open " + what + ": " +
                       (error != nullptr ? error->message : "unknown error"));
    return;
  }
  call.reply->resolve_json("null");
}

}  // namespace

Plugin opener_plugin() {
  Plugin plugin{"opener", {}};
  plugin.commands.emplace("open_url", [](Call& call) {
    auto url = text_arg(call, "url", "open_url");
    if (!url) return;
    if (!url_in_opener_scope(*url)) {
      call.reply->reject("Not allowed to open url " + *url);
      return;
    }
    launch(call, *url, "url " + *url);
  });
  plugin.commands.emplace("reveal_item_in_dir", [](Call& call) {
    auto path = text_arg(call, "path", "reveal_item_in_dir");
    if (!path) return;
    if (!g_path_is_absolute(path->c_str()) || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) {
      call.reply->reject("Failed to reveal " + *path + ": no such file or folder");
      return;
    }
    GCharPtr folder(g_path_get_dirname(path->c_str()));
    GCharPtr uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
    if (uri == nullptr) {
      call.reply->reject("Failed to reveal " + *path);
      return;
    }
    launch(call, uri.get(), "folder of " + *path);
  });
  return plugin;
}

Plugin dialog_plugin() {
  Plugin plugin{"dialog", {}};
  plugin.commands.emplace(
      "open", [](Call& call) { run_file_dialog(call, GTK_FILE_CHOOSER_ACTION_OPEN, "open"); });
  plugin.commands.emplace(
      "save", [](Call& call) { run_file_dialog(call, GTK_FILE_CHOOSER_ACTION_SAVE, "save"); });
  plugin.commands.emplace("message", [](Call& call) { show_message(call); });
  return plugin;
}

}  // namespace corvix::shell
