#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json_read.h"
#include "shell/glib_callbacks.h"
#include "shell/glib_ptr.h"
#include "shell/shell.h"

namespace corvix::shell {

namespace {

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

/// Assigns a read value to `field`, or keeps the reader's failure text.
template <class T, class Field>
bool take(Result<T> read, Field& field, std::optional<std::string>& failure) {
  if (!read) {
    failure = read.error();
    return false;
  }
  field = std::move(read).value();
  return true;
}

/// One filter {name, extensions}.
Result<DialogOptions::Filter> read_filter(const nlohmann::json& value) {
  if (!value.is_object()) return Failure{invalid_json_type_text(value, "a map")};
  DialogOptions::Filter filter;
  std::optional<std::string> failure;
  for (const char* key : {"name", "extensions"}) {
    auto it = value.find(key);
    if (it == value.end()) return Failure{"missing field `" + std::string(key) + "`"};
  }
  if (!take(read_json_string(value.at("name")), filter.name, failure) ||
      !take(read_json_string_list(value.at("extensions")), filter.extensions, failure)) {
    return Failure{*failure};
  }
  return filter;
}

Result<DialogOptions> read_dialog_options(const ArgReader& args) {
  DialogOptions out;
  auto found = args.find("options", /*optional=*/true);
  if (!found) return Failure{found.error()};
  const nlohmann::json* options = found.value();
  if (options == nullptr || options->is_null()) return out;
  if (!options->is_object()) {
    return args.wrap("options", invalid_json_type_text(*options, "a map"));
  }
  std::optional<std::string> failure;
  for (const auto& [key, value] : options->items()) {
    if (value.is_null()) continue;
    bool read = true;
    if (key == "multiple") {
      read = take(read_json_bool(value), out.multiple, failure);
    } else if (key == "directory") {
      read = take(read_json_bool(value), out.directory, failure);
    } else if (key == "defaultPath") {
      read = take(read_json_string(value), out.default_path, failure);
    } else if (key == "title") {
      read = take(read_json_string(value), out.title, failure);
    } else if (key == "filters") {
      if (!value.is_array()) {
        failure = invalid_json_type_text(value, "a sequence");
        read = false;
      }
      for (std::size_t i = 0; read && i < value.size(); ++i) {
        DialogOptions::Filter filter;
        read = take(read_filter(value[i]), filter, failure);
        if (read) out.filters.push_back(std::move(filter));
      }
    }
    if (!read) return args.wrap("options", *failure);
  }
  return out;
}

void run_file_dialog(Call& call, GtkFileChooserAction action, std::string_view command) {
  auto options = read_dialog_options(ArgReader(command, call.args));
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
  auto text = ArgReader(command, call.args).text(key);
  if (!text) {
    call.reply->reject(text.error());
    return std::nullopt;
  }
  return std::move(text).value();
}

void show_message(Call& call) {
  const ArgReader args("message", call.args);
  auto message = args.text("message");
  if (!message) {
    call.reply->reject(message.error());
    return;
  }
  auto title = args.optional_text("title");
  if (!title) {
    call.reply->reject(title.error());
    return;
  }
  auto kind = args.optional_text("kind");
  if (!kind) {
    call.reply->reject(kind.error());
    return;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (kind.value() == "warning") type = GTK_MESSAGE_WARNING;
  if (kind.value() == "error") type = GTK_MESSAGE_ERROR;
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(call.native_window), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_OK, "%s", message.value().c_str());
  if (!title.value().value_or("").empty()) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.value()->c_str());
  }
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
