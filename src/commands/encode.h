#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "common/result.h"
#include "engine/llama_state.h"
#include "engine/model_scan.h"
#include "store/records.h"
#include "store/settings.h"

namespace corvix::commands {

/// Resolves the call with the compact JSON text that `write` appends to an empty text. Should the
/// writer throw, the call is rejected with "JSON error: {}" and the writer's text instead.
void resolve_with(Responder& responder, const std::function<void(std::string&)>& write);

/// Resolves the call with the JSON text that `write` appends to an empty text, or rejects it with
/// the failure `write` answers (or "JSON error: {}" should it throw). For bodies that write their
/// value straight from the database.
void resolve_written(Responder& responder, const std::function<Status(std::string&)>& write);

/// A text value: resolves with it as a JSON string.
void encode_text_result(Responder& responder, std::string_view text);

// One encoder per record kind: the record's own JSON writer, then resolve.
void encode_app_settings_result(Responder& responder, const store::AppSettings& settings);
void encode_project_result(Responder& responder, const store::Project& project);
void encode_project_list_result(Responder& responder, const std::vector<store::Project>& projects);
void encode_chat_result(Responder& responder, const store::Chat& chat);
void encode_chat_list_result(Responder& responder, const std::vector<store::Chat>& chats);
void encode_message_result(Responder& responder, const store::Message& message);
void encode_message_list_result(Responder& responder, const std::vector<store::Message>& messages);
void encode_trash_contents_result(Responder& responder, const store::TrashContents& contents);
/// The scan's models as a JSON array; a scan cut at its entry limit answers the object
/// {"models":[...],"cut":true} instead, so that the page can say the list is incomplete.
void encode_model_scan_result(Responder& responder, const engine::ModelScan& scan);
/// A started server: {"message":"Servidor iniciado correctamente.","port":P,"apiKey":"...",
/// "serverId":N}. The key goes only to the page that started the server, in memory.
void encode_server_link_result(Responder& responder, const engine::ServerLink& link);

/// Rejects with the body's failure text, or hands the value to `encode`.
template <class T, class Encode>
void answer(Responder& responder, Result<T>&& result, Encode&& encode) {
  if (!result) {
    responder.reject(result.error());
    return;
  }
  std::forward<Encode>(encode)(responder, result.value());
}

}  // namespace corvix::commands
