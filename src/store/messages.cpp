#include "store/messages.h"

#include <string>

#include "store/command_support.h"
#include "store/projects.h"

namespace corvix::store {

namespace {

// In the order they were stored: a clock set back (or forward) between two messages changes
// their times, never their order.
constexpr std::string_view kListMessages =
    "SELECT id, chat_id, role, content, created_at\n"
    "         FROM messages\n"
    "         WHERE chat_id = ?\n"
    "         ORDER BY id ASC";

constexpr std::string_view kInsertMessage =
    "INSERT INTO messages (chat_id, role, content)\n"
    "         VALUES (?, ?, ?)";

// The title is decided inside this one statement, so two messages written at once cannot both
// rename the chat.
constexpr std::string_view kUpdateChatMetadata =
    "UPDATE chats\n"
    "         SET updated_at = CURRENT_TIMESTAMP,\n"
    "             title = CASE\n"
    "                 WHEN (title = 'Nuevo chat' OR title = '')\n"
    "                      AND ? = 'user'\n"
    "                 THEN ?\n"
    "                 ELSE title\n"
    "             END\n"
    "         WHERE id = ?";

constexpr std::string_view kLoadMessage =
    "SELECT id, chat_id, role, content, created_at\n"
    "         FROM messages\n"
    "         WHERE id = ?";

}  // namespace

Result<std::vector<Message>> get_chat_messages(const DbPool& pool, std::int64_t chat_id) {
  return fetch_records(pool, kListMessages, {chat_id}, &message_from_row,
                       "Failed to load messages");
}

Status get_chat_messages_json(const DbPool& pool, std::int64_t chat_id, std::string& out) {
  return fetch_json_array(pool, kListMessages, {chat_id}, out, &message_from_row,
                          &serialize_message, "Failed to load messages");
}

Result<Message> append_message(const DbPool& pool, std::int64_t chat_id, std::string_view role,
                               std::string_view content) {
  const std::string_view trimmed_role = trim_white_space(role);
  if (trimmed_role.empty()) {
    return Failure{"El mensaje debe tener un rol."};
  }
  const std::string_view trimmed_content = trim_white_space(content);
  if (trimmed_content.empty()) {
    return Failure{"El mensaje no puede estar vacio."};
  }
  const std::string stored_role(trimmed_role);
  auto inserted =
      pool.execute(kInsertMessage, {chat_id, stored_role, std::string(trimmed_content)});
  if (!inserted) {
    return failure_with("Failed to save message", inserted.error());
  }
  const std::int64_t message_id = inserted.value().last_insert_rowid;

  auto chat_updated = pool.execute(
      kUpdateChatMetadata, {stored_role, chat_title_from_message(trimmed_content), chat_id});
  if (!chat_updated) {
    return failure_with("Failed to update chat metadata", chat_updated.error());
  }
  auto touched = touch_chat_project(pool, chat_id);
  if (!touched) {
    return Failure{touched.error()};
  }
  return fetch_record(pool, kLoadMessage, {message_id}, &message_from_row,
                      "Failed to reload saved message");
}

}  // namespace corvix::store
