/*
 * Turns command results into JSON replies for a Responder, answering each call once with either
 * resolve or reject. resolve_with and resolve_written build the reply text through a writer
 * callback and turn a thrown exception into a "JSON error: " reject. resolve_written also rejects
 * when the writer returns a failed Status. Each encode_* function passes resolve_with a lambda
 * that writes one record kind or list.
 */
#include "commands/encode.h"

#include <exception>

#include "common/json_write.h"

namespace corvix::commands {

void resolve_with(Responder& responder, const std::function<void(std::string&)>& write) {
  std::string json;
  json.reserve(128);
  try {
    write(json);
  } catch (const std::exception& error) {
    responder.reject(std::string("JSON error: ") + error.what());
    return;
  }
  responder.resolve(std::move(json));
}

void resolve_written(Responder& responder, const std::function<Status(std::string&)>& write) {
  std::string json;
  // Status has no default constructor, so it starts as a success and is overwritten by the
  // writer's answer.
  Status written = Done{};
  try {
    written = write(json);
  } catch (const std::exception& error) {
    responder.reject(std::string("JSON error: ") + error.what());
    return;
  }
  // A failure the writer returns rather than throws is passed on with its own text, and the
  // partial JSON is dropped.
  if (!written) {
    responder.reject(written.error());
    return;
  }
  responder.resolve(std::move(json));
}

void encode_text_result(Responder& responder, std::string_view text) {
  // Capturing the view is enough because the lambda runs before resolve_with returns, while `text`
  // is still valid.
  resolve_with(responder, [text](std::string& out) { append_json_string(out, text); });
}

void encode_app_settings_result(Responder& responder, const store::AppSettings& settings) {
  resolve_with(responder, [&](std::string& out) { store::serialize_app_settings(out, settings); });
}

void encode_project_result(Responder& responder, const store::Project& project) {
  resolve_with(responder, [&](std::string& out) { store::serialize_project(out, project); });
}

void encode_project_list_result(Responder& responder, const std::vector<store::Project>& projects) {
  resolve_with(responder, [&](std::string& out) {
    store::serialize_list(out, projects, &store::serialize_project);
  });
}

void encode_chat_result(Responder& responder, const store::Chat& chat) {
  resolve_with(responder, [&](std::string& out) { store::serialize_chat(out, chat); });
}

void encode_chat_list_result(Responder& responder, const std::vector<store::Chat>& chats) {
  resolve_with(responder, [&](std::string& out) {
    store::serialize_list(out, chats, &store::serialize_chat);
  });
}

void encode_message_result(Responder& responder, const store::Message& message) {
  resolve_with(responder, [&](std::string& out) { store::serialize_message(out, message); });
}

void encode_message_list_result(Responder& responder, const std::vector<store::Message>& messages) {
  resolve_with(responder, [&](std::string& out) {
    store::serialize_list(out, messages, &store::serialize_message);
  });
}

void encode_trash_contents_result(Responder& responder, const store::TrashContents& contents) {
  resolve_with(responder,
               [&](std::string& out) { store::encode_trash_contents_result(out, contents); });
}

void encode_server_link_result(Responder& responder, const engine::ServerLink& link) {
  resolve_with(responder, [&](std::string& out) {
    out += '{';
    append_json_key(out, "message");
    append_json_string(out, "Servidor iniciado correctamente.");
    out += ',';
    append_json_key(out, "port");
    append_json_int(out, link.port);
    out += ',';
    append_json_key(out, "apiKey");
    append_json_string(out, link.api_key);
    out += ',';
    append_json_key(out, "serverId");
    // append_json_int takes a signed 64-bit value, so the id is converted to that type.
    append_json_int(out, static_cast<std::int64_t>(link.server_id));
    out += '}';
  });
}

void encode_model_scan_result(Responder& responder, const engine::ModelScan& scan) {
  resolve_with(responder, [&](std::string& out) {
    if (!scan.cut) {
      store::serialize_list(out, scan.models, &engine::serialize_gguf_model);
      return;
    }
    // The temporary writer's destructor adds the closing brace at the end of this statement, so
    // the object is complete before resolve_with resolves. For example, a cut scan writes
    // {"models":[...],"cut":true}.
    JsonObjectWriter(out)
        .value("models",
               [&](std::string& o) {
                 store::serialize_list(o, scan.models, &engine::serialize_gguf_model);
               })
        .boolean("cut", true);
  });
}

}  // namespace corvix::commands
