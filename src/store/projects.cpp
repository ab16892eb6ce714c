#include "store/projects.h"

#include "store/command_support.h"
#include "store/database.h"
#include "store/text.h"

namespace corvix::store {

namespace {

constexpr std::string_view kListProjects =
    "SELECT id, name, system_prompt, memory, created_at, updated_at\n"
    "         FROM projects\n"
    "         WHERE trashed_at IS NULL\n"
    "         ORDER BY updated_at DESC, created_at DESC";

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (name, system_prompt, memory)\n"
    "         VALUES (?, '', '')";

constexpr std::string_view kUpdateProject =
    "UPDATE projects\n"
    "         SET name = ?, system_prompt = ?, memory = ?, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ?";

constexpr std::string_view kTrashProject =
    "UPDATE projects\n"
    "         SET trashed_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ? AND trashed_at IS NULL";

constexpr std::string_view kTrashProjectChats =
    "UPDATE chats\n"
    "         SET trashed_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE project_id = ? AND trashed_at IS NULL";

constexpr std::string_view kDeleteProject =
    "DELETE FROM projects WHERE id = ? AND trashed_at IS NOT NULL";

constexpr std::string_view kLoadProject =
    "SELECT id, name, system_prompt, memory, created_at, updated_at\n"
    "         FROM projects\n"
    "         WHERE id = ?";

constexpr std::string_view kTouchProject =
    "UPDATE projects\n"
    "         SET updated_at = CURRENT_TIMESTAMP\n"
    "         WHERE id = ?";

constexpr std::string_view kNameRequired = "El proyecto debe tener un nombre.";

}  // namespace

Result<std::vector<Project>> list_projects(const DbPool& pool) {
  return fetch_records(pool, kListProjects, {}, &project_from_row, "Failed to list projects");
}

Status list_projects_json(const DbPool& pool, std::string& out) {
  return fetch_json_array(pool, kListProjects, {}, out, &project_from_row, &serialize_project,
                          "Failed to list projects");
}

Result<Project> create_project(const DbPool& pool, std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) {
    return Failure{std::string(kNameRequired)};
  }
  auto inserted = pool.execute(kInsertProject, {std::string(trimmed)});
  if (!inserted) {
    return failure_with("Failed to create project", inserted.error());
  }
  return load_project(pool, inserted.value().last_insert_rowid);
}

Result<Project> update_project(const DbPool& pool, std::int64_t project_id, std::string_view name,
                               std::string_view system_prompt, std::string_view memory) {
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) {
    return Failure{std::string(kNameRequired)};
  }
  auto updated = pool.execute(kUpdateProject, {std::string(trimmed), std::string(system_prompt),
                                               std::string(memory), project_id});
  if (!updated) {
    return failure_with("Failed to update project", updated.error());
  }
  return load_project(pool, project_id);
}

Result<std::string> trash_project(const DbPool& pool, std::int64_t project_id) {
  auto project = pool.execute(kTrashProject, {project_id});
  if (!project) {
    return failure_with("Failed to trash project", project.error());
  }
  auto chats = pool.execute(kTrashProjectChats, {project_id});
  if (!chats) {
    return failure_with("Failed to trash project chats", chats.error());
  }
  return std::string("Proyecto movido a la papelera.");
}

Result<std::string> delete_project_forever(const DbPool& pool, std::int64_t project_id) {
  auto deleted = pool.execute(kDeleteProject, {project_id});
  if (!deleted) {
    return failure_with("Failed to permanently delete project", deleted.error());
  }
  // The deletion overwrote the content; the log's older copies go too (see delete_chat_forever).
  (void)truncate_journal(pool);
  return std::string("Proyecto eliminado definitivamente.");
}

Result<Project> load_project(const DbPool& pool, std::int64_t project_id) {
  return fetch_record(pool, kLoadProject, {project_id}, &project_from_row,
                      "Failed to load project");
}

Status touch_project(const DbPool& pool, std::int64_t project_id) {
  auto touched = pool.execute(kTouchProject, {project_id});
  if (!touched) {
    return failure_with("Failed to refresh project timestamp", touched.error());
  }
  return Done{};
}

}  // namespace corvix::store
