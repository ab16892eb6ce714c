#include "store/chats.h"

#include "store/command_support.h"
#include "store/database.h"
#include "store/projects.h"
#include "store/text.h"

namespace corvix::store {

namespace {

constexpr std::string_view kListChats =
    "SELECT\n"
    "            c.id,\n"
    "            c.project_id,\n"
    "            c.title,\n"
    "            c.created_at,\n"
    "            c.updated_at,\n"
    "            COUNT(m.id) AS message_count\n"
    "         FROM chats c\n"
    "         LEFT JOIN messages m ON m.chat_id = c.id\n"
    "         WHERE c.project_id = ?\n"
    "           AND c.trashed_at IS NULL\n"
    "         GROUP BY c.id, c.project_id, c.title, c.created_at, c.updated_at\n"
    "         ORDER BY c.updated_at DESC, c.created_at DESC";

constexpr std::string_view kLiveProjectId =
    "SELECT id FROM projects WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kInsertChat =
    "INSERT INTO chats (project_id, title)\n"
    "         VALUES (?, ?)";

constexpr std::string_view kRenameChat =
    "UPDATE chats\n"
    "         SET title = ?, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kLiveChatProjectId =
    "SELECT project_id FROM chats WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kMoveChat =
    "UPDATE chats\n"
    "         SET project_id = ?, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kTrashChat =
    "UPDATE chats\n"
    "         SET trashed_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kDeleteChat =
    "DELETE FROM chats WHERE id = ? AND trashed_at IS NOT NULL";

constexpr std::string_view kLoadChat =
    "SELECT\n"
    "            c.id,\n"
    "            c.project_id,\n"
    "            c.title,\n"
    "            c.created_at,\n"
    "            c.updated_at,\n"
    "            COUNT(m.id) AS message_count\n"
    "         FROM chats c\n"
    "         LEFT JOIN messages m ON m.chat_id = c.id\n"
    "         WHERE c.id = ?\n"
    "         GROUP BY c.id, c.project_id, c.title, c.created_at, c.updated_at";

}  // namespace

Result<std::vector<Chat>> list_chats(const DbPool& pool, std::int64_t project_id) {
  return fetch_records(pool, kListChats, {project_id}, &chat_from_row, "Failed to list chats");
}

Status list_chats_json(const DbPool& pool, std::int64_t project_id, std::string& out) {
  return fetch_json_array(pool, kListChats, {project_id}, out, &chat_from_row, &serialize_chat,
                          "Failed to list chats");
}

Result<Chat> create_chat(const DbPool& pool, std::int64_t project_id,
                         const std::optional<std::string>& title) {
  auto project = fetch_one_integer(pool, kLiveProjectId, project_id, "id",
                                   "No se puede crear el chat en ese proyecto");
  if (!project) {
    return Failure{project.error()};
  }
  std::string chosen(kDefaultChatTitle);
  if (title) {
    const std::string_view trimmed = trim_white_space(*title);
    if (!trimmed.empty()) {
      chosen = trimmed;
    }
  }
  auto inserted = pool.execute(kInsertChat, {project_id, std::move(chosen)});
  if (!inserted) {
    return failure_with("Failed to create chat", inserted.error());
  }
  auto touched = touch_project(pool, project_id);
  if (!touched) {
    return Failure{touched.error()};
  }
  return load_chat(pool, inserted.value().last_insert_rowid);
}

Result<Chat> rename_chat(const DbPool& pool, std::int64_t chat_id, std::string_view title) {
  const std::string_view trimmed = trim_white_space(title);
  if (trimmed.empty()) {
    return Failure{"El chat debe tener un nombre."};
  }
  auto renamed = pool.execute(kRenameChat, {std::string(trimmed), chat_id});
  if (!renamed) {
    return failure_with("Failed to rename chat", renamed.error());
  }
  auto touched = touch_chat_project(pool, chat_id);
  if (!touched) {
    return Failure{touched.error()};
  }
  return load_chat(pool, chat_id);
}

Result<Chat> move_chat_to_project(const DbPool& pool, std::int64_t chat_id,
                                  std::int64_t project_id) {
  auto source = fetch_one_integer(pool, kLiveChatProjectId, chat_id, "project_id",
                                  "Failed to load source project for chat");
  if (!source) {
    return Failure{source.error()};
  }
  auto target = fetch_one_integer(pool, kLiveProjectId, project_id, "id",
                                  "El proyecto de destino no existe o esta en la papelera");
  if (!target) {
    return Failure{target.error()};
  }
  auto moved = pool.execute(kMoveChat, {project_id, chat_id});
  if (!moved) {
    return failure_with("Failed to move chat", moved.error());
  }
  for (const std::int64_t touched_id : {source.value(), project_id}) {
    auto touched = touch_project(pool, touched_id);
    if (!touched) {
      return Failure{touched.error()};
    }
  }
  return load_chat(pool, chat_id);
}

Result<std::string> trash_chat(const DbPool& pool, std::int64_t chat_id) {
  auto project = fetch_one_integer(pool, kLiveChatProjectId, chat_id, "project_id",
                                   "No se pudo enviar el chat a la papelera");
  if (!project) {
    return Failure{project.error()};
  }
  auto trashed = pool.execute(kTrashChat, {chat_id});
  if (!trashed) {
    return failure_with("Failed to trash chat", trashed.error());
  }
  auto touched = touch_project(pool, project.value());
  if (!touched) {
    return Failure{touched.error()};
  }
  return std::string("Chat movido a la papelera.");
}

Result<std::string> delete_chat_forever(const DbPool& pool, std::int64_t chat_id) {
  auto deleted = pool.execute(kDeleteChat, {chat_id});
  if (!deleted) {
    return failure_with("Failed to permanently delete chat", deleted.error());
  }
  // The deletion overwrote the content; the log's older copies go too. A checkpoint a reader
  // holds back only leaves them for the next one: the chat is deleted all the same.
  (void)truncate_journal(pool);
  return std::string("Chat eliminado definitivamente.");
}

Result<Chat> load_chat(const DbPool& pool, std::int64_t chat_id) {
  return fetch_record(pool, kLoadChat, {chat_id}, &chat_from_row, "Failed to load chat");
}

}  // namespace corvix::store
