#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"
#include "store/records.h"

namespace corvix::store {

/// Live projects (not in the trash), most recently changed first, then most recently created.
/// Failure: "Failed to list projects: {}".
Result<std::vector<Project>> list_projects(const DbPool& pool);
/// The same list appended to `out` as its JSON array, written straight from the rows.
Status list_projects_json(const DbPool& pool, std::string& out);

/// Creates a live project with the trimmed `name` and empty system prompt and memory, and answers
/// it as stored. Failures: "El proyecto debe tener un nombre." (blank name, nothing written),
/// "Failed to create project: {}", then those of `load_project`.
Result<Project> create_project(const DbPool& pool, std::string_view name);

/// Sets the trimmed `name` and the untrimmed `system_prompt` and `memory` of a project, live or in
/// the trash, and answers it as stored. Failures: "El proyecto debe tener un nombre." (blank name,
/// nothing written), "Failed to update project: {}", then those of `load_project` (also for an id
/// with no row).
Result<Project> update_project(const DbPool& pool, std::int64_t project_id, std::string_view name,
                               std::string_view system_prompt, std::string_view memory);

/// Moves a live project to the trash, then its live chats. Answers "Proyecto movido a la
/// papelera." also when no live project has that id. Failures: "Failed to trash project: {}",
/// "Failed to trash project chats: {}" (the project stays in the trash).
Result<std::string> trash_project(const DbPool& pool, std::int64_t project_id);

/// Deletes a project that is in the trash, with all its chats and their messages. Answers
/// "Proyecto eliminado definitivamente." also when nothing matched (a live project is never
/// deleted). Failure: "Failed to permanently delete project: {}".
Result<std::string> delete_project_forever(const DbPool& pool, std::int64_t project_id);

/// Reads one project, live or in the trash. Failure: "Failed to load project: {}", with the pool's
/// no-row text when the id has no row.
Result<Project> load_project(const DbPool& pool, std::int64_t project_id);

/// Moves a project's `updated_at` to now, whatever its state; an id with no row changes nothing.
/// Failure: "Failed to refresh project timestamp: {}".
Status touch_project(const DbPool& pool, std::int64_t project_id);

}  // namespace corvix::store
