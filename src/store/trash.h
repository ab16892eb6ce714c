#pragma once

#include <string>

#include "common/result.h"
#include "store/db_pool.h"
#include "store/records.h"

namespace corvix::store {

/// Everything in the trash: the trashed projects with the count of all their chats, and the
/// trashed chats whose project is live or gone (a gone project is named "Proyecto eliminado").
/// Each list is newest trashed first. Failures: "Failed to load trashed projects: {}", "Failed to
/// load trashed chats: {}".
Result<TrashContents> get_trash_contents(const DbPool& pool);
/// The same contents appended to `out` as their JSON object, written straight from the rows.
Status get_trash_contents_json(const DbPool& pool, std::string& out);

/// Deletes every trashed project (with all its chats and their messages), then every trashed chat
/// left (with its messages); answers "Papelera vaciada.". Failures: "Failed to empty trashed
/// projects: {}" (nothing deleted), "Failed to empty trashed chats: {}" (the projects stay
/// deleted).
Result<std::string> empty_trash(const DbPool& pool);

}  // namespace corvix::store
