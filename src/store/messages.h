#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"
#include "store/records.h"
#include "store/text.h"  // chat_title_from_message

namespace corvix::store {

/// The messages of a chat, oldest first (ties in time in the order they were stored). The chat is
/// not checked: an id with no row gives an empty list, a chat in the trash its messages.
/// Failure: "Failed to load messages: {}".
Result<std::vector<Message>> get_chat_messages(const DbPool& pool, std::int64_t chat_id);
/// The same list appended to `out` as its JSON array, written straight from the rows.
Status get_chat_messages_json(const DbPool& pool, std::int64_t chat_id, std::string& out);

/// Stores a message with the trimmed `role` and `content`; a chat whose title is still "Nuevo chat"
/// (or empty) takes its title from the first message whose trimmed role is exactly "user". Moves
/// the `updated_at` of the chat and of its project, and answers the stored message.
/// Failures, in order: "El mensaje debe tener un rol.", "El mensaje no puede estar vacio." (nothing
/// written), "Failed to save message: {}" (also for a chat id with no row; nothing written), then,
/// with the message already stored, "Failed to update chat metadata: {}", "Failed to load chat
/// project: {}", "Failed to refresh project timestamp: {}", "Failed to reload saved message: {}".
Result<Message> append_message(const DbPool& pool, std::int64_t chat_id, std::string_view role,
                               std::string_view content);

}  // namespace corvix::store
