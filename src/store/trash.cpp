#include "store/trash.h"

#include <string_view>

#include "store/command_support.h"
#include "store/database.h"

namespace corvix::store {

namespace {

constexpr std::string_view kTrashedProjects =
    "SELECT\n"
    "            p.id,\n"
    "            p.name,\n"
    "            p.trashed_at,\n"
    "            COUNT(c.id) AS chat_count\n"
    "         FROM projects p\n"
    "         LEFT JOIN chats c ON c.project_id = p.id\n"
    "         WHERE p.trashed_at IS NOT NULL\n"
    "         GROUP BY p.id, p.name, p.trashed_at\n"
    "         ORDER BY p.trashed_at DESC, p.updated_at DESC";

// The chats of a trashed project are counted with it, never listed on their own.
constexpr std::string_view kTrashedChats =
    "SELECT\n"
    "            c.id,\n"
    "            c.project_id,\n"
    "            COALESCE(p.name, 'Proyecto eliminado') AS project_name,\n"
    "            c.title,\n"
    "            c.trashed_at,\n"
    "            COUNT(m.id) AS message_count\n"
    "         FROM chats c\n"
    "         LEFT JOIN messages m ON m.chat_id = c.id\n"
    "         LEFT JOIN projects p ON p.id = c.project_id\n"
    "         WHERE c.trashed_at IS NOT NULL\n"
    "           AND (p.id IS NULL OR p.trashed_at IS NULL)\n"
    "         GROUP BY c.id, c.project_id, project_name, c.title, c.trashed_at\n"
    "         ORDER BY c.trashed_at DESC, c.updated_at DESC";

constexpr std::string_view kEmptyTrashedProjects =
    "DELETE FROM projects WHERE trashed_at IS NOT NULL";

constexpr std::string_view kEmptyTrashedChats = "DELETE FROM chats WHERE trashed_at IS NOT NULL";

}  // namespace

Result<TrashContents> get_trash_contents(const DbPool& pool) {
  constexpr std::string_view kProjectsFailed = "Failed to load trashed projects";
  constexpr std::string_view kChatsFailed = "Failed to load trashed chats";
  auto project_rows = pool.fetch_all(kTrashedProjects);
  if (!project_rows) {
    return failure_with(kProjectsFailed, project_rows.error());
  }
  auto chat_rows = pool.fetch_all(kTrashedChats);
  if (!chat_rows) {
    return failure_with(kChatsFailed, chat_rows.error());
  }
  auto projects = records_from_rows(project_rows.value(), &trash_project_from_row);
  if (!projects) {
    return failure_with(kProjectsFailed, projects.error());
  }
  auto chats = records_from_rows(chat_rows.value(), &trash_chat_from_row);
  if (!chats) {
    return failure_with(kChatsFailed, chats.error());
  }
  return TrashContents{std::move(projects).value(), std::move(chats).value()};
}

Status get_trash_contents_json(const DbPool& pool, std::string& out) {
  out += "{\"projects\":";
  auto projects = fetch_json_array(pool, kTrashedProjects, {}, out, &trash_project_from_row,
                                   &serialize_trash_project, "Failed to load trashed projects");
  if (!projects) return projects;
  out += ",\"chats\":";
  auto chats = fetch_json_array(pool, kTrashedChats, {}, out, &trash_chat_from_row,
                                &serialize_trash_chat, "Failed to load trashed chats");
  if (!chats) return chats;
  out.push_back('}');
  return Done{};
}

Result<std::string> empty_trash(const DbPool& pool) {
  auto projects = pool.execute(kEmptyTrashedProjects);
  if (!projects) {
    return failure_with("Failed to empty trashed projects", projects.error());
  }
  auto chats = pool.execute(kEmptyTrashedChats);
  if (!chats) {
    return failure_with("Failed to empty trashed chats", chats.error());
  }
  // The deletions overwrote the content; the log's older copies go too (see delete_chat_forever).
  (void)truncate_journal(pool);
  return std::string("Papelera vaciada.");
}

}  // namespace corvix::store
