#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"
#include "store/records.h"

namespace corvix::store {

/// The live chats of a project with their message counts, most recently changed first, then most
/// recently created. The project itself is not checked: an id with no row gives an empty list.
/// Failure: "Failed to list chats: {}".
Result<std::vector<Chat>> list_chats(const DbPool& pool, std::int64_t project_id);
/// The same list appended to `out` as its JSON array, written straight from the rows.
Status list_chats_json(const DbPool& pool, std::int64_t project_id, std::string& out);

/// Creates a chat in a live project and moves the project's `updated_at`. The title is the trimmed
/// `title`, or "Nuevo chat" when it is absent or blank. Failures: "No se puede crear el chat en ese
/// proyecto: {}" (no live project with that id; nothing written), "Failed to create chat: {}",
/// "Failed to refresh project timestamp: {}" (the chat stays), then those of `load_chat`.
Result<Chat> create_chat(const DbPool& pool, std::int64_t project_id,
                         const std::optional<std::string>& title);

/// Gives a live chat the trimmed `title` (a chat in the trash keeps its title), moves its
/// project's `updated_at`, and answers the chat as stored. Failures: "El chat debe tener un
/// nombre." (blank title, nothing written), "Failed to rename chat: {}", "Failed to load chat
/// project: {}" (also for an id with no row), "Failed to refresh project timestamp: {}", then
/// those of `load_chat`.
Result<Chat> rename_chat(const DbPool& pool, std::int64_t chat_id, std::string_view title);

/// Moves a live chat into a live project, moves the `updated_at` of the chat, of the source and of
/// the target, and answers the chat as stored. Failures: "Failed to load source project for chat:
/// {}" (chat in the trash or missing), "El proyecto de destino no existe o esta en la papelera:
/// {}", "Failed to move chat: {}", "Failed to refresh project timestamp: {}", then those of
/// `load_chat`.
Result<Chat> move_chat_to_project(const DbPool& pool, std::int64_t chat_id,
                                  std::int64_t project_id);

/// Moves a live chat to the trash and its project's `updated_at` to now; answers "Chat movido a la
/// papelera.". Failures: "No se pudo enviar el chat a la papelera: {}" (chat already in the trash
/// or missing), "Failed to trash chat: {}", "Failed to refresh project timestamp: {}".
Result<std::string> trash_chat(const DbPool& pool, std::int64_t chat_id);

/// Deletes a chat that is in the trash, with its messages. Answers "Chat eliminado
/// definitivamente." also when nothing matched (a live chat is never deleted). Failure: "Failed to
/// permanently delete chat: {}".
Result<std::string> delete_chat_forever(const DbPool& pool, std::int64_t chat_id);

/// Reads one chat with its message count, live or in the trash. Failure: "Failed to load chat:
/// {}", with the pool's no-row text when the id has no row.
Result<Chat> load_chat(const DbPool& pool, std::int64_t chat_id);

}  // namespace corvix::store
