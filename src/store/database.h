#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "store/data_folder.h"
#include "store/db_pool.h"

namespace corvix::store {

/// Name of the workspace database file inside the application-data folder.
inline constexpr std::string_view kDatabaseFileName = "quillmere.db";

/// The schema this program writes, recorded in the file's `PRAGMA user_version` once it has been
/// created or upgraded (files from before the version was recorded hold 0). A file with a higher
/// number comes from a newer version of the program and is refused untouched.
inline constexpr std::int64_t kSchemaVersion = 1;

/// The English text of that refusal: this prefix, the file's version, " is newer than this
/// program's ", then kSchemaVersion.
inline constexpr std::string_view kNewerSchema = "database schema version ";

// The tables as SQLite stores their statements in the file; the trash columns come from the
// upgrade that follows them.
inline constexpr std::string_view kCreateAppSettingsTable =
    "CREATE TABLE IF NOT EXISTS app_settings (\n"
    "            key TEXT PRIMARY KEY,\n"
    "            value TEXT NOT NULL,\n"
    "            updated_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    "        )";

inline constexpr std::string_view kCreateProjectsTable =
    "CREATE TABLE IF NOT EXISTS projects (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            name TEXT NOT NULL,\n"
    "            system_prompt TEXT NOT NULL DEFAULT '',\n"
    "            memory TEXT NOT NULL DEFAULT '',\n"
    "            created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "            updated_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    "        )";

inline constexpr std::string_view kCreateChatsTable =
    "CREATE TABLE IF NOT EXISTS chats (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            project_id INTEGER NOT NULL,\n"
    "            title TEXT NOT NULL DEFAULT 'Nuevo chat',\n"
    "            created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "            updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "            FOREIGN KEY(project_id) REFERENCES projects(id) ON DELETE CASCADE\n"
    "        )";

inline constexpr std::string_view kCreateMessagesTable =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            chat_id INTEGER NOT NULL,\n"
    "            role TEXT NOT NULL,\n"
    "            content TEXT NOT NULL,\n"
    "            created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "            FOREIGN KEY(chat_id) REFERENCES chats(id) ON DELETE CASCADE\n"
    "        )";

// Indexes for the listings: a chat's messages in order (an index keeps the row id after its
// columns, so a chat's entries stand in the order of their ids; it also serves their count per
// chat and the cascade when a chat is deleted), and a project's chats. Created when missing, so
// an older database file gains them at its next start; they change no table and no answer.
inline constexpr std::string_view kCreateMessagesChatIndex =
    "CREATE INDEX IF NOT EXISTS messages_by_chat ON messages (chat_id)";

/// The index that ordered a chat's messages by their times, which earlier versions made; the one
/// above does its work.
inline constexpr std::string_view kDropMessagesTimeIndex = "DROP INDEX IF EXISTS messages_chat_id";

inline constexpr std::string_view kCreateChatsProjectIndex =
    "CREATE INDEX IF NOT EXISTS chats_project_id ON chats (project_id)";

/// Deletes every live chat without a single message.
inline constexpr std::string_view kDeleteEmptyChats =
    "DELETE FROM chats\n"
    "         WHERE id IN (\n"
    "             SELECT c.id\n"
    "             FROM chats c\n"
    "             LEFT JOIN messages m ON m.chat_id = c.id\n"
    "             WHERE c.trashed_at IS NULL\n"
    "             GROUP BY c.id\n"
    "             HAVING COUNT(m.id) = 0\n"
    "         )";

/// Deletes every live project without any chat (a chat in the trash counts: deleting its project
/// would take the chat out of the trash with it) whose prompt and memory are blank.
inline constexpr std::string_view kDeleteEmptyProjects =
    "DELETE FROM projects\n"
    "         WHERE id IN (\n"
    "             SELECT p.id\n"
    "             FROM projects p\n"
    "             LEFT JOIN chats c ON c.project_id = p.id\n"
    "             WHERE p.trashed_at IS NULL\n"
    "             GROUP BY p.id, p.system_prompt, p.memory\n"
    "             HAVING COUNT(c.id) = 0\n"
    "                AND TRIM(p.system_prompt) = ''\n"
    "                AND TRIM(p.memory) = ''\n"
    "         )";

/// Opens the workspace database in the checked data folder `folder`: refuses a file of a newer
/// schema version before anything touches it, makes the folder (0700) and the database with its
/// journal files (0600) private to their owner, also when an older install left them open,
/// creates the file in WAL mode when it is new, builds the pool (which keeps `folder` open),
/// creates the missing tables, adds the trash columns to an older schema, records the schema
/// version and deletes the chats and projects left empty. Answers the pool or the one-line text
/// of the step that failed.
Result<DbPool> init_db(std::shared_ptr<const DataFolder> folder, PoolOptions options = {});

/// The same for the folder at `folder`, opened (and created with its parents when missing) by
/// DataFolder::open, whose failure texts it answers.
Result<DbPool> init_db(const std::filesystem::path& folder, PoolOptions options = {});

/// Copies the write-ahead log into the database file and empties the log file (a checkpoint in
/// TRUNCATE mode). With secure_delete on, content deleted before the call then survives in
/// neither file. A checkpoint kept from finishing by a reader (after the busy time-out) leaves the
/// log for the next one. Failure: "Failed to checkpoint the journal: {}".
Status truncate_journal(const DbPool& pool);

/// Adds `column` to `table` with `alter_statement` unless a column of that name (ASCII letters
/// compared without case) exists. `table` is inserted into the statement as it is: pass only the
/// program's own table names.
Status ensure_column(const DbPool& pool, std::string_view table, std::string_view column,
                     std::string_view alter_statement);

/// Deletes the live chats without messages, then the live projects without any chat (live or in
/// the trash) whose system prompt and memory are empty after trimming spaces.
Status cleanup_empty_items(const DbPool& pool);

}  // namespace corvix::store
