/*
 * Checks init_db, which opens or creates the app's SQLite database in a given folder and returns a
 * DbPool. The checks cover the schema it creates, WAL mode on a new file, owner-only file modes,
 * the upgrade of an older schema that lacks trashed_at, cleanup of empty chats and projects at
 * each start, and the error text for each failing step. Most tests first build a file with
 * run_sql, or start once, then call init_db again and inspect the result. Small helpers read
 * column lists, stored CREATE text, query plans and row counts through the returned pool.
 */
#include "store/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

namespace corvix::store {
namespace {

using ::testing::ElementsAre;
using testing::run_sql;
using ::testing::StartsWith;
using testing::TempDir;

/// The older schema, from before the trash existed.
constexpr const char* kOldSchema =
    "CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " system_prompt TEXT NOT NULL DEFAULT '', memory TEXT NOT NULL DEFAULT '',"
    " created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT "
    "CURRENT_TIMESTAMP);"
    "CREATE TABLE chats (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id INTEGER NOT NULL,"
    " title TEXT NOT NULL DEFAULT 'Nuevo chat', created_at DATETIME DEFAULT CURRENT_TIMESTAMP,"
    " updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,"
    " FOREIGN KEY(project_id) REFERENCES projects(id) ON DELETE CASCADE);";

std::vector<std::string> column_names(const DbPool& pool, const std::string& table) {
  auto rows = pool.fetch_all("PRAGMA table_info(" + table + ")");
  std::vector<std::string> names;
  if (!rows.ok()) return names;
  for (const Row& row : rows.value()) names.push_back(row.text("name").value());
  return names;
}

// Returns the CREATE text that SQLite stored for `table`. It throws through value() if no such
// table exists.
std::string stored_sql(const DbPool& pool, const std::string& table) {
  return pool.fetch_one("SELECT sql FROM sqlite_master WHERE name = ?", {table})
      .value()
      .text("sql")
      .value();
}

// Opens its own pool on `file` so the journal mode is read from the file itself, not from a
// connection the test already holds.
std::string journal_mode(const std::filesystem::path& file) {
  auto pool = DbPool::connect(file);
  return pool.value().fetch_one("PRAGMA journal_mode").value().text("journal_mode").value();
}

// Reads the whole file as raw bytes, which lets a test prove that a file it wrote was left
// untouched.
std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The query plan's steps of `sql`, one text each.
std::string query_plan(const DbPool& pool, const std::string& sql) {
  // Binds exactly one integer, so `sql` must have exactly one placeholder. A mismatch in the
  // parameter count fails, as DbPoolTest shows for execute.
  auto rows = pool.fetch_all("EXPLAIN QUERY PLAN " + sql, {std::int64_t{1}});
  // On failure the error text stands in for the plan, so the substring checks print the database's
  // message.
  if (!rows.ok()) return rows.error();
  std::string plan;
  for (const Row& row : rows.value()) plan += row.text("detail").value() + "\n";
  return plan;
}

// Expects the query to name its result column `n`. It returns -1 when the query fails, which no
// expected count equals.
std::int64_t count(const DbPool& pool, const std::string& sql) {
  auto row = pool.fetch_one(sql);
  return row.ok() ? row.value().integer("n").value() : -1;
}

TEST(SchemaText, StatementsHaveTheirExactLengths) {
  // Pins each schema statement's exact length, so any edit to their text shows up here and must be
  // made on purpose.
  EXPECT_EQ(kCreateAppSettingsTable.size(), 176u);
  EXPECT_EQ(kCreateProjectsTable.size(), 343u);
  EXPECT_EQ(kCreateChatsTable.size(), 385u);
  EXPECT_EQ(kCreateMessagesTable.size(), 333u);
  EXPECT_EQ(kDeleteEmptyChats.size(), 259u);
  EXPECT_EQ(kDeleteEmptyProjects.size(), 379u);
}

TEST(InitDb, FirstStartCreatesFolderFileAndSchema) {
  TempDir dir;
  // Uses two missing parent folders to show that init_db creates the whole chain, not only the
  // last folder.
  const auto folder = dir.path() / "a" / "b" / "com.vrek.quillmere";
  auto pool = init_db(folder);
  ASSERT_TRUE(pool.ok()) << pool.error();
  const auto file = folder / "quillmere.db";
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  // A freshly created file is put in WAL mode.
  EXPECT_EQ(journal_mode(file), "wal");

  const DbPool& db = pool.value();
  // SQLite keeps the statement without its "IF NOT EXISTS".
  const auto as_stored = [](std::string_view statement) {
    // 27 is the length of "CREATE TABLE IF NOT EXISTS ", so each statement is assumed to begin
    // with exactly that prefix.
    return "CREATE TABLE " + std::string(statement.substr(27));
  };
  EXPECT_EQ(stored_sql(db, "app_settings"), as_stored(kCreateAppSettingsTable));
  EXPECT_EQ(stored_sql(db, "messages"), as_stored(kCreateMessagesTable));
  // trashed_at comes last in the listings because it is the column a later schema added.
  EXPECT_THAT(column_names(db, "projects"), ElementsAre("id", "name", "system_prompt", "memory",
                                                        "created_at", "updated_at", "trashed_at"));
  EXPECT_THAT(column_names(db, "chats"),
              ElementsAre("id", "project_id", "title", "created_at", "updated_at", "trashed_at"));
  EXPECT_THAT(column_names(db, "messages"),
              ElementsAre("id", "chat_id", "role", "content", "created_at"));
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // The mask 07777 keeps the permission bits together with setuid, setgid and sticky. A failed
  // stat yields 07777, which matches no expected mode, so a missing file fails the check.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

/// Sets the process's umask for the scope.
class Umask {
 public:
  // umask returns the previous mask, and the destructor puts it back so later tests see the
  // runner's own mask.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(InitDb, TheWorkspaceIsPrivateToItsOwner) {
  // With umask 022, ordinary creation would give 0755 folders and 0644 files, so 0700 and 0600
  // below can only come from init_db tightening them.
  const Umask open_mask(022);
  TempDir dir;
  const auto folder = dir.path() / "share" / "com.vrek.quillmere";
  const auto file = folder / "quillmere.db";
  {
    auto pool = init_db(folder);
    ASSERT_TRUE(pool.ok()) << pool.error();
    // The WAL companions exist while a connection is open; SQLite gives them the file's mode.
    ASSERT_TRUE(
        pool.value().execute("INSERT INTO app_settings (key, value) VALUES ('k', 'v')").ok());
    // The insert above makes sure the -wal and -shm files exist before their modes are checked.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
  }
  // Only the data folder itself is made private.
  EXPECT_EQ(mode_of(folder.parent_path()), 0755u);  // parents made on the way keep the usual mode

  // What an older install left open is closed at the next start, with nothing of it lost.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  std::ofstream(file.string() + "-wal", std::ios::app).flush();
  ASSERT_EQ(::chmod((file.string() + "-wal").c_str(), 0666), 0);
  auto again = init_db(folder);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
  // The row written before the modes were loosened is still there after the restart.
  EXPECT_EQ(count(again.value(), "SELECT COUNT(*) AS n FROM app_settings"), 1);
}

/// What the sqlite3 program prints for `command` on `file` (a query or a dot command), run as
/// another program would run it while the store is open.
std::string outside_sqlite3(const std::filesystem::path& file, const std::string& command) {
  // The path is wrapped in single quotes and the command in double quotes. 2>&1 merges stderr, so
  // an error message becomes part of the compared output.
  const std::string line = "sqlite3 '" + file.string() + "' \"" + command + "\" 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// Another program that opens the database and closes it again while the store runs (a query, a
// backup, a database browser) must find the store's own locks held: otherwise it takes itself
// for the last connection and deletes the log the store goes on writing to.
TEST(InitDb, OutsideReadersAndBackupsWhileTheStoreRunsLoseNothing) {
  // command -v exits with a nonzero status when sqlite3 is not on PATH.
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs the sqlite3 program";
  }
  const Umask open_mask(022);
  TempDir dir;
  // Opening the folder first and passing it to init_db lets the test call make_private on that
  // same folder while the store is open.
  auto folder = DataFolder::open(dir.path() / "datos");
  ASSERT_TRUE(folder.ok()) << folder.error();
  const auto file = dir.path() / "datos" / "quillmere.db";
  auto pool = init_db(folder.value());
  ASSERT_TRUE(pool.ok()) << pool.error();
  const auto insert = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(pool.value().execute("INSERT INTO projects (name) VALUES ('P')").ok());
    }
  };
  insert(3);
  // Tightening the files again meanwhile drops none of the store's locks either.
  folder.value()->make_private({"quillmere.db", "quillmere.db-wal", "quillmere.db-shm"});
  EXPECT_EQ(outside_sqlite3(file, "SELECT COUNT(*) FROM projects"), "3\n");
  const auto backup = dir.path() / "copia.db";
  // sqlite3's .backup prints nothing when it succeeds.
  EXPECT_EQ(outside_sqlite3(file, ".backup '" + backup.string() + "'"), "");
  insert(2);
  // The store keeps writing to the -wal file after the outside process has closed, which shows
  // that the outside process did not remove it.
  EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
  EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
  EXPECT_EQ(outside_sqlite3(file, "SELECT COUNT(*) FROM projects"), "5\n");
  // The backup was taken after three inserts, so the two made later are not in it.
  EXPECT_EQ(outside_sqlite3(backup, "SELECT COUNT(*) FROM projects"), "3\n");
  insert(1);
  // The store's own connection and a fresh outside process agree on all six rows.
  EXPECT_EQ(count(pool.value(), "SELECT COUNT(*) AS n FROM projects"), 6);
  EXPECT_EQ(outside_sqlite3(file, "SELECT COUNT(*) FROM projects"), "6\n");
}

TEST(InitDb, LaterStartKeepsSchemaDataAndJournalMode) {
  TempDir dir;
  const auto file = dir.path() / "quillmere.db";
  // Starts from an existing file set to DELETE mode, to show that init_db forces WAL only on a new
  // file.
  ASSERT_EQ(run_sql(file, "PRAGMA journal_mode = DELETE"), SQLITE_OK);
  {
    auto first = init_db(dir.path());
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value()
                    .execute("INSERT INTO app_settings (key, value) VALUES ('app_settings', '{}')")
                    .ok());
  }
  // The temporary pool from this start is destroyed at the end of the statement. The third start
  // below must then leave the stored CREATE text unchanged.
  const std::string projects_sql = stored_sql(init_db(dir.path()).value(), "projects");
  auto again = init_db(dir.path());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(journal_mode(file), "delete");
  EXPECT_EQ(stored_sql(again.value(), "projects"), projects_sql);
  EXPECT_EQ(column_names(again.value(), "chats").size(), 6u);
  EXPECT_EQ(count(again.value(), "SELECT COUNT(*) AS n FROM app_settings"), 1);
}

// SQLite treats column names as case-insensitive, so a trashed_at in any letter case must be
// recognised as present and no second one added.
TEST(InitDb, TrashColumnInAnyAsciiCaseCounts) {
  TempDir dir;
  ASSERT_EQ(run_sql(dir.path() / "quillmere.db",
                    "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                    " system_prompt TEXT NOT NULL DEFAULT '', memory TEXT NOT NULL DEFAULT '',"
                    " TRASHED_AT DATETIME);"
                    "CREATE TABLE chats (id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL,"
                    " Trashed_At DATETIME);"),
            SQLITE_OK);
  auto pool = init_db(dir.path());
  ASSERT_TRUE(pool.ok()) << pool.error();
  EXPECT_THAT(column_names(pool.value(), "projects"),
              ElementsAre("id", "name", "system_prompt", "memory", "TRASHED_AT"));
  EXPECT_THAT(column_names(pool.value(), "chats"), ElementsAre("id", "project_id", "Trashed_At"));
}

TEST(InitDb, UpgradesSchemaFromBeforeTheTrash) {
  TempDir dir;
  // Chat 2 has no messages, and the index uses the name messages_chat_id, which init_db is
  // expected to drop.
  ASSERT_EQ(run_sql(dir.path() / "quillmere.db",
                    std::string(kOldSchema) +
                        "INSERT INTO projects (id, name) VALUES (1, 'P');"
                        "INSERT INTO chats (id, project_id) VALUES (1, 1), (2, 1);"
                        "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " chat_id INTEGER NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL,"
                        " created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
                        "INSERT INTO messages (chat_id, role, content) VALUES (1, 'user', 'hola');"
                        // The index by time that an earlier version made.
                        "CREATE INDEX messages_chat_id ON messages (chat_id, created_at, id);"),
            SQLITE_OK);
  auto pool = init_db(dir.path());
  ASSERT_TRUE(pool.ok()) << pool.error();
  EXPECT_EQ(column_names(pool.value(), "projects").back(), "trashed_at");
  EXPECT_EQ(column_names(pool.value(), "chats").back(), "trashed_at");
  // The old rows are live; the empty chat went in the same start.
  EXPECT_EQ(count(pool.value(), "SELECT COUNT(*) AS n FROM projects WHERE trashed_at IS NULL"), 1);
  // group_concat over the remaining ids equals '1' only when chat 1 alone survives, meaning chat 2
  // was deleted as empty during the upgrade start.
  EXPECT_EQ(count(pool.value(), "SELECT group_concat(id) IS '1' AS n FROM chats"), 1);
  // The old file gains the listings' indexes: a chat's messages are read in order without a
  // scan or a sort, and counting them per chat builds no index of its own on every call. The
  // index by time is gone.
  const std::string messages_plan =
      query_plan(pool.value(),
                 "SELECT id, chat_id, role, content, created_at FROM messages WHERE chat_id = ?"
                 " ORDER BY id ASC");
  EXPECT_THAT(messages_plan, ::testing::HasSubstr("USING INDEX messages_by_chat"));
  // SQLite reports a sort it must do itself as a TEMP B-TREE step, so its absence means the index
  // supplies the order.
  EXPECT_THAT(messages_plan, ::testing::Not(::testing::HasSubstr("B-TREE")));
  EXPECT_EQ(count(pool.value(),
                  "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'messages_chat_id'"),
            0);
  const std::string chats_plan =
      query_plan(pool.value(),
                 "SELECT c.id, COUNT(m.id) FROM chats c LEFT JOIN messages m ON m.chat_id = c.id"
                 " WHERE c.project_id = ? AND c.trashed_at IS NULL GROUP BY c.id");
  // AUTOMATIC would mean SQLite built a temporary index for this one query, and SCAN would mean a
  // full pass over a table. Both must be avoided for the per-chat count.
  EXPECT_THAT(chats_plan, ::testing::Not(::testing::HasSubstr("AUTOMATIC")));
  EXPECT_THAT(chats_plan, ::testing::Not(::testing::HasSubstr("SCAN")));
}

// The projects alteration succeeds before the chats one fails. The next start must therefore skip
// projects, which already have trashed_at, and add only the chats column.
TEST(InitDb, FailedChatsUpgradeIsFinishedAtTheNextStart) {
  TempDir dir;
  const auto file = dir.path() / "quillmere.db";
  // A view cannot take a new column, so the second alteration fails after the first succeeded.
  ASSERT_EQ(
      run_sql(file, std::string(kOldSchema) + "ALTER TABLE chats RENAME TO chats_old;"
                                              "CREATE VIEW chats AS SELECT * FROM chats_old;"),
      SQLITE_OK);
  auto failed = init_db(dir.path());
  // The error names the step that failed and carries SQLite's code and message.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Failed to alter chats: error returned from database: (code: 1) Cannot add a column "
            "to a view");

  // Restores a real chats table so the second start can finish the upgrade.
  ASSERT_EQ(run_sql(file, "DROP VIEW chats; ALTER TABLE chats_old RENAME TO chats;"), SQLITE_OK);
  auto pool = init_db(dir.path());
  ASSERT_TRUE(pool.ok()) << pool.error();
  // Seven columns means projects gained trashed_at only once across the two starts.
  EXPECT_EQ(column_names(pool.value(), "projects").size(), 7u);
  EXPECT_EQ(column_names(pool.value(), "chats").back(), "trashed_at");
}

TEST(InitDb, ReportsTheFailingStep) {
  // Each case prepares a file so that one particular step of init_db fails. The expected text
  // starts with that step's own prefix.
  struct Case {
    const char* name;
    const char* existing_sql;  // run on quillmere.db before the start, when set
    const char* expected;
  };
  const Case cases[] = {
      {"a table name taken by an index", "CREATE TABLE t (x); CREATE INDEX chats ON t (x);",
       "Failed to create chats table: error returned from database: (code: 1) there is already "
       "an index named chats"},
      {"a projects view over a missing table",
       "CREATE VIEW projects AS SELECT * FROM missing_table;",
       "Failed to inspect schema for projects: error returned from database: (code: 1) no such "
       "table: main.missing_table"},
      {"empty chats that may not be deleted",
       "CREATE TABLE chats (id INTEGER PRIMARY KEY, project_id INTEGER, trashed_at DATETIME);"
       "INSERT INTO chats (project_id) VALUES (1);"
       "CREATE TRIGGER keep BEFORE DELETE ON chats BEGIN SELECT RAISE(ABORT, 'kept'); END;",
       "Failed to cleanup empty chats: error returned from database: (code: 1811) kept"},
      {"empty projects that may not be deleted",
       "CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT, system_prompt TEXT NOT NULL"
       " DEFAULT '', memory TEXT NOT NULL DEFAULT '', trashed_at DATETIME);"
       "INSERT INTO projects (name) VALUES ('P');"
       "CREATE TRIGGER keep BEFORE DELETE ON projects BEGIN SELECT RAISE(ABORT, 'kept'); END;",
       "Failed to cleanup empty projects: error returned from database: (code: 1811) kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each case gets a fresh folder, so the cases cannot affect one another.
    ASSERT_EQ(run_sql(dir.path() / "quillmere.db", c.existing_sql), SQLITE_OK);
    auto pool = init_db(dir.path());
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error(), c.expected);
  }
}

// The three failures come from different layers: creating the folder (prefixed), connecting to the
// database (prefixed), and the system error alone when no folder can be made below a file.
TEST(InitDb, PathsOfTheWrongKindFail) {
  TempDir dir;
  const auto not_a_folder = dir.path() / "data";
  std::ofstream(not_a_folder) << "plain file";
  auto pool = init_db(not_a_folder);
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error(), "Error creating db: Not a directory (os error 20)");
  // The failed start leaves the plain file's contents as they were.
  EXPECT_EQ(read_bytes(not_a_folder), "plain file");

  // A folder in the database file's place can be neither created nor opened.
  std::filesystem::create_directory(dir.path() / "quillmere.db");
  auto folder_in_place = init_db(dir.path());
  ASSERT_FALSE(folder_in_place.ok());
  EXPECT_EQ(folder_in_place.error(),
            "Error connecting to db: error returned from database: (code: 14) unable to open "
            "database file");

  // Below a regular file no folder can be made: the system's own description.
  auto below = init_db(not_a_folder / "sub");
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error(), "Not a directory (os error 20)");
}

TEST(InitDb, DamagedFileFailsAndStaysIntact) {
  TempDir dir;
  const auto file = dir.path() / "quillmere.db";
  std::string garbage;
  // Fills 8192 bytes with a fixed pattern, so the file is not a valid database and the same bytes
  // can be compared afterwards.
  for (int i = 0; i < 8192; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  std::ofstream(file, std::ios::binary) << garbage;

  auto pool = init_db(dir.path());
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error(),
            "Failed to read schema version: error returned from database: (code: 26) file is not "
            "a database");
  // The failed start must not overwrite or recreate the damaged file.
  EXPECT_EQ(read_bytes(file), garbage);
}

// Each case is one project, possibly with chats; `kept` says what is left after a start.
TEST(InitDb, CleanupDeletesOnlyEmptyLeftovers) {
  // `messages` is how many messages the test inserts into that chat.
  struct Chat {
    bool trashed;
    int messages;
  };
  // `trashed` is whether the project starts in the trash. The last three fields give the expected
  // counts after the second start.
  struct Case {
    const char* name;
    const char* system_prompt;
    const char* memory;
    bool trashed;
    std::vector<Chat> chats;
    bool project_kept;
    int chats_kept;
    int messages_kept;
  };
  // From these cases: a live chat with no messages is deleted, and a trashed chat stays. A project
  // goes only when it is live, has no chats left, has empty memory, and has a prompt that is empty
  // or only spaces. A tab or a line break keeps it.
  const Case cases[] = {
      {"live chat without messages goes", "", "m", false, {{false, 0}}, true, 0, 0},
      {"trashed chat without messages stays", "", "m", false, {{true, 0}}, true, 1, 0},
      {"live chat with a message stays", "", "", false, {{false, 1}}, true, 1, 1},
      {"prompt of three spaces is blank", "   ", "", false, {}, false, 0, 0},
      {"prompt of a line break is not", "\n", "", false, {}, true, 0, 0},
      {"prompt of a tab is not", "\t", "", false, {}, true, 0, 0},
      {"any memory keeps the project", "", " x ", false, {}, true, 0, 0},
      {"project in the trash stays", "", "", true, {}, true, 0, 0},
      {"empty chat then its project go", "", "", false, {{false, 0}}, false, 0, 0},
      {"trashed chat keeps its blank project", "", "", false, {{true, 2}}, true, 1, 2},
      {"empty trashed chat keeps it too", "", "", false, {{true, 0}}, true, 1, 0},
      {"mixed chats", "", "", false, {{false, 0}, {false, 3}, {true, 0}}, true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The first start only creates the schema. The rows inserted after it are judged by the
    // cleanup of the second start further down.
    DbPool pool = init_db(dir.path()).value();
    // The settings row must survive the cleanup, which the last check of each case confirms.
    ASSERT_TRUE(
        pool.execute("INSERT INTO app_settings (key, value) VALUES ('app_settings', '')").ok());
    // last_insert_rowid supplies the project's id for the chats below.
    const std::int64_t project =
        pool.execute(
                "INSERT INTO projects (name, system_prompt, memory, trashed_at) VALUES (?, ?, ?, "
                "?)",
                {std::string("P"), std::string(c.system_prompt), std::string(c.memory),
                 c.trashed ? SqlValue(std::string("2025-03-07 18:04:59")) : SqlValue(nullptr)})
            .value()
            .last_insert_rowid;
    for (const Chat& chat : c.chats) {
      const std::int64_t id =
          pool.execute("INSERT INTO chats (project_id, trashed_at) VALUES (?, ?)",
                       {project, chat.trashed ? SqlValue(std::string("2025-03-07 18:04:59"))
                                              : SqlValue(nullptr)})
              .value()
              .last_insert_rowid;
      for (int m = 0; m < chat.messages; ++m) {
        ASSERT_TRUE(pool.execute("INSERT INTO messages (chat_id, role, content) VALUES (?, 'user', "
                                 "'hola')",
                                 {id})
                        .ok());
      }
    }

    // This second start runs the cleanup over the case's rows. Chats are removed before projects,
    // so a project whose only chat was empty also goes.
    DbPool next = init_db(dir.path()).value();
    EXPECT_EQ(count(next, "SELECT COUNT(*) AS n FROM projects"), c.project_kept ? 1 : 0);
    EXPECT_EQ(count(next, "SELECT COUNT(*) AS n FROM chats"), c.chats_kept);
    EXPECT_EQ(count(next, "SELECT COUNT(*) AS n FROM messages"), c.messages_kept);
    EXPECT_EQ(count(next, "SELECT COUNT(*) AS n FROM app_settings"), 1);
  }
}

}  // namespace
}  // namespace corvix::store
