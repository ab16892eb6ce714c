#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace corvix::store {

namespace {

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

/// The schema version in the header of the database file, read straight from its bytes so that
/// a file of a newer version is refused before SQLite opens it (and would make its journal files
/// beside it). Null when the file is missing, shorter than a header or not an SQLite file. Read
/// before this program opens a connection: closing the descriptor then drops no lock of SQLite's.
std::optional<std::int64_t> header_schema_version(const DataFolder& folder) {
  const std::string name(kDatabaseFileName);
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char header[100];
  const ssize_t read = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  if (read != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, 16) != 0) {
    return std::nullopt;
  }
  const std::uint32_t raw = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                            (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
  return static_cast<std::int32_t>(raw);
}

Failure newer_schema(std::int64_t version) {
  return Failure{std::string(kNewerSchema) + std::to_string(version) +
                 " is newer than this program's " + std::to_string(kSchemaVersion)};
}

/// Whether the database file exists, following a link as SQLite does.
bool database_exists(const DataFolder& folder) {
  struct stat info {};
  return ::fstatat(folder.fd(), std::string(kDatabaseFileName).c_str(), &info, 0) == 0;
}

/// Makes the new database file empty and owner-only before SQLite opens it, so it never exists
/// with a wider mode; SQLite then gives its journal files the same mode. When that fails (the file
/// appeared meanwhile), SQLite's own attempt reports.
void create_private_file(const DataFolder& folder) {
  const int fd = ::openat(folder.fd(), std::string(kDatabaseFileName).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<DbPool> init_db(const std::filesystem::path& folder, PoolOptions options) {
  auto opened = DataFolder::open(folder);
  if (!opened) return Failure{opened.error()};
  return init_db(std::move(opened).value(), options);
}

Result<DbPool> init_db(std::shared_ptr<const DataFolder> folder, PoolOptions options) {
  const std::optional<std::int64_t> header_version = header_schema_version(*folder);
  if (header_version && *header_version > kSchemaVersion) return newer_schema(*header_version);

  // Before the first connection: SQLite gives the journal files it makes later the mode of the
  // database file, and nothing here opens a file while SQLite holds it (whatever this process
  // closes of a file drops the locks SQLite keeps on it, and another program's connection would
  // then take itself for the last one and delete the log this one still writes to).
  const std::string name(kDatabaseFileName);
  folder->make_private({name, name + "-wal", name + "-shm", name + "-journal"});

  const std::filesystem::path file = folder->entry(kDatabaseFileName);
  if (!database_exists(*folder)) {
    create_private_file(*folder);
    Status created = DbPool::create_database(file, options);
    if (!created) return prefixed("Error creating db: ", created.error());
  }

  auto connected = DbPool::connect(file, options, folder);
  if (!connected) return prefixed("Error connecting to db: ", connected.error());
  DbPool pool = std::move(connected).value();

  // The header can be behind the write-ahead log: what SQLite reads is the version that counts.
  auto version_row = pool.fetch_one("PRAGMA user_version");
  if (!version_row) return prefixed("Failed to read schema version: ", version_row.error());
  auto version = version_row.value().integer("user_version");
  if (!version) return prefixed("Failed to read schema version: ", version.error());
  if (version.value() > kSchemaVersion) return newer_schema(version.value());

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
      {kDropMessagesTimeIndex, "Failed to drop the old messages index: "},
      {kCreateChatsProjectIndex, "Failed to create chats index: "},
  };
  for (const Table& index : indexes) {
    auto done = pool.execute(index.statement);
    if (!done) return prefixed(index.failure, done.error());
  }

  if (version.value() < kSchemaVersion) {
    auto stamped = pool.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    if (!stamped) return prefixed("Failed to record schema version: ", stamped.error());
  }

  Status cleaned = cleanup_empty_items(pool);
  if (!cleaned) return Failure{cleaned.error()};
  return pool;
}

Status truncate_journal(const DbPool& pool) {
  auto done = pool.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!done) return prefixed("Failed to checkpoint the journal: ", done.error());
  return Done{};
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
