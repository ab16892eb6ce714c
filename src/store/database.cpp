#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace corvix::store {

namespace {

/// Whether the file-system status of `path` (following links) can be read.
bool status_readable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

char fold_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Equal byte for byte once the letters A to Z are taken as a to z; no other byte folds.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

Failure prefixed(std::string_view prefix, const std::string& error) {
  return Failure{std::string(prefix) + error};
}

/// The user's workspace is theirs alone: the folder is open to its owner only, and so are the
/// database and the WAL companions SQLite makes beside it (it gives them the database's mode).
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

/// Creates the data folder, owner-only, with its missing parents (those get the usual mode).
std::error_code create_data_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return error;
  }
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    return {errno, std::system_category()};
  }
  return {};
}

/// Takes the group's and others' permissions away from `path` when it is an entry of the
/// expected kind (a folder, or a regular file) that still grants any: what an older install left
/// open. Following links, as every other access to these paths does. A failure (not the owner, a
/// read-only or permission-less file system) leaves the entry as it is; the start goes on.
void make_private(const std::filesystem::path& path, bool folder, mode_t allowed) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return;
  const mode_t mode = info.st_mode & 07777;
  if ((mode & ~allowed) == 0) return;
  (void)::chmod(path.c_str(), mode & allowed);
}

/// Makes the new database file empty and owner-only before SQLite opens it, so it never exists
/// with a wider mode; SQLite then gives its journal files the same mode. When that fails
/// (the file appeared meanwhile, or the folder is not one), SQLite's own attempt reports.
void create_private_file(const std::filesystem::path& file) {
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<DbPool> init_db(const std::filesystem::path& folder, PoolOptions options) {
  if (!status_readable(folder)) {
    const std::error_code error = create_data_folder(folder);
    if (error) {
      return Failure{error.message() + " (os error " + std::to_string(error.value()) + ")"};
    }
  }
  make_private(folder, true, kPrivateFolderMode);

  const std::filesystem::path file = folder / kDatabaseFileName;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    make_private(file.string() + suffix, false, kPrivateFileMode);
  }
  if (!status_readable(file)) {
    create_private_file(file);
    Status created = DbPool::create_database(file, options);
    if (!created) return prefixed("Error creating db: ", created.error());
  }

  auto connected = DbPool::connect(file, options);
  if (!connected) return prefixed("Error connecting to db: ", connected.error());
  DbPool pool = std::move(connected).value();

  struct Table {
    std::string_view statement;
    std::string_view failure;
  };
  const Table tables[] = {
      {kCreateAppSettingsTable, "Failed to create app_settings table: "},
      {kCreateProjectsTable, "Failed to create projects table: "},
      {kCreateChatsTable, "Failed to create chats table: "},
      {kCreateMessagesTable, "Failed to create messages table: "},
  };
  for (const Table& table : tables) {
    auto done = pool.execute(table.statement);
    if (!done) return prefixed(table.failure, done.error());
  }

  Status projects = ensure_column(pool, "projects", "trashed_at",
                                  "ALTER TABLE projects ADD COLUMN trashed_at DATETIME");
  if (!projects) return Failure{projects.error()};
  Status chats = ensure_column(pool, "chats", "trashed_at",
                               "ALTER TABLE chats ADD COLUMN trashed_at DATETIME");
  if (!chats) return Failure{chats.error()};

  const Table indexes[] = {
      {kCreateMessagesChatIndex, "Failed to create messages index: "},
      {kCreateChatsProjectIndex, "Failed to create chats index: "},
  };
  for (const Table& index : indexes) {
    auto done = pool.execute(index.statement);
    if (!done) return prefixed(index.failure, done.error());
  }

  Status cleaned = cleanup_empty_items(pool);
  if (!cleaned) return Failure{cleaned.error()};
  return pool;
}

Status ensure_column(const DbPool& pool, std::string_view table, std::string_view column,
                     std::string_view alter_statement) {
  const std::string inspect_failure = "Failed to inspect schema for " + std::string(table) + ": ";
  auto rows = pool.fetch_all("PRAGMA table_info(" + std::string(table) + ")");
  if (!rows) return prefixed(inspect_failure, rows.error());
  for (const Row& row : rows.value()) {
    auto name = row.text("name");
    if (!name) return prefixed(inspect_failure, name.error());
    if (equal_ignoring_ascii_case(name.value(), column)) return Done{};
  }
  auto altered = pool.execute(alter_statement);
  if (!altered) return prefixed("Failed to alter " + std::string(table) + ": ", altered.error());
  return Done{};
}

Status cleanup_empty_items(const DbPool& pool) {
  auto chats = pool.execute(kDeleteEmptyChats);
  if (!chats) return prefixed("Failed to cleanup empty chats: ", chats.error());
  auto projects = pool.execute(kDeleteEmptyProjects);
  if (!projects) return prefixed("Failed to cleanup empty projects: ", projects.error());
  return Done{};
}

}  // namespace corvix::store
