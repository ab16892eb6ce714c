// The workspace's guards at start: whose data folder it is, one running store per folder, the
// schema version, and what the user is told when a start fails.

#include "store/data_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "store/database.h"
#include "store/startup_text.h"
#include "store/store_lock.h"
#include "test_support.h"

// Passed to posix_spawn so the spawned sleep inherits this process's environment.
extern char** environ;

namespace corvix::store {
namespace {

using testing::run_sql;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

// Returns the permission bits of the path itself, not of a link's target, since lstat is used, or
// 07777, a mode no check expects, when the path cannot be read.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

// Lists a folder's names, used to show a refused start added nothing beside what the test put
// there.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads SQLite's user_version header field, where the schema version is stamped.
std::int64_t user_version(const DbPool& pool) {
  return pool.fetch_one("PRAGMA user_version").value().integer("user_version").value();
}

// Each case builds what lies at the data folder's path; `refusal` is the text's start, empty when
// the start goes on (in `used`).
TEST(DataFolder, BelongsToTheUserOrNothingIsTouched) {
  // chown to another user needs root, so the whole test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* name;
    bool folder_of_another_user;
    bool link;
    bool link_of_another_user;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"a folder of another user", true, false, false, kFolderOfAnotherUser},
      {"a link of another user to the user's own folder", false, true, true, kLinkOfAnotherUser},
      {"the user's link to a folder of another user", true, true, false, kFolderOfAnotherUser},
      {"the user's link to the user's own folder", false, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / "Documentos";
    ASSERT_TRUE(fs::create_directory(target));
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    std::ofstream(target / "carta.txt") << "hola";
    if (c.folder_of_another_user) {
      ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
    }
    fs::path folder = target;
    if (c.link) {
      // The link's name sits in the temporary folder the user owns, so only the owners of the link
      // and its target decide each case.
      folder = dir.path() / "com.vrek.quillmere";
      fs::create_directory_symlink(target, folder);
      if (c.link_of_another_user) {
        ASSERT_EQ(::lchown(folder.c_str(), kOtherUser, kOtherUser), 0);
      }
    }

    // On refusal the target must stay as it was, holding one file with mode 0755; on success the
    // database is created inside, the folder narrowed to 0700 and the path left a link.
    auto pool = init_db(folder);
    if (c.refusal.empty()) {
      ASSERT_TRUE(pool.ok()) << pool.error();
      EXPECT_TRUE(fs::is_regular_file(target / kDatabaseFileName));
      EXPECT_EQ(mode_of(target), 0700u);
      EXPECT_TRUE(fs::is_symlink(folder));
      continue;
    }
    ASSERT_FALSE(pool.ok());
    // The error is the refusal text followed by the path as given, which is the link's own path in
    // the link cases.
    EXPECT_EQ(pool.error(), std::string(c.refusal) + folder.string());
    EXPECT_EQ(entries(target), std::set<std::string>{"carta.txt"});
    EXPECT_EQ(mode_of(target), 0755u);
    // Each refusal must also map to a sentence for the user.
    EXPECT_FALSE(startup_failure_text(pool.error()).empty());
  }
}

// Who can swap the link for another between its check and its use: a link in a folder that
// others can change is refused as if they had placed it.
TEST(DataFolder, ALinkIsFollowedOnlyFromAFolderOthersCannotChange) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t parent_mode;
    bool needs_root;
    uid_t parent_owner;  // 0: the user's own
    gid_t parent_group;  // 0: left as made
    bool followed;
  };
  const Case cases[] = {
      {"a folder of the user's", 0755, false, 0, 0, true},
      {"a folder anyone may write in", 0777, false, 0, 0, false},
      {"a folder anyone may write in, with the sticky bit (as /tmp)", 01777, false, 0, 0, true},
      {"a folder the user's own group may write in", 0775, true, 0, 0, true},
      {"a folder another group may write in", 0775, true, 0, kOtherUser, false},
      {"a folder of another user's", 0755, true, kOtherUser, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;  // groups and owners are given away by root only
    TempDir dir;
    const fs::path target = dir.path() / "Documentos";
    ASSERT_TRUE(fs::create_directory(target));
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    std::ofstream(target / "carta.txt") << "hola";
    const fs::path parent = dir.path() / "compartida";
    ASSERT_TRUE(fs::create_directory(parent));
    const fs::path folder = parent / "com.vrek.quillmere";
    fs::create_directory_symlink(target, folder);
    // Only root reaches here with a non-zero owner or group; a zero field keeps the user's own id.
    if (c.parent_owner != 0 || c.parent_group != 0) {
      ASSERT_EQ(::chown(parent.c_str(), c.parent_owner != 0 ? c.parent_owner : ::geteuid(),
                        c.parent_group != 0 ? c.parent_group : ::getegid()),
                0);
    }
    ASSERT_EQ(::chmod(parent.c_str(), c.parent_mode), 0);

    // A parent anyone may write in without the sticky bit, or one writable by another group or
    // owned by another user, lets others replace the link, so init_db refuses; the sticky bit, as
    // on /tmp, stops others replacing a link they do not own.
    auto pool = init_db(folder);
    if (c.followed) {
      ASSERT_TRUE(pool.ok()) << pool.error();
      EXPECT_TRUE(fs::is_regular_file(target / kDatabaseFileName));
      EXPECT_EQ(mode_of(target), 0700u);
      continue;
    }
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error(), std::string(kLinkOfAnotherUser) + folder.string());
    EXPECT_EQ(entries(target), std::set<std::string>{"carta.txt"});
    EXPECT_EQ(mode_of(target), 0755u);
  }
}

// A link's text is followed as the system follows it: a relative one from the link's folder, a
// chain of the user's own links to its end; a link to nothing or to a file is told as such.
TEST(DataFolder, TheUsersLinkIsFollowedAsTheSystemFollowsIt) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directories(dir.path() / "real" / "datos"));
  ASSERT_TRUE(fs::create_directory(dir.path() / "home"));
  // The link text '../real/datos' is relative, so it must resolve from home, not from the working
  // directory; cadena points at that link, roto at nothing and archivo at a plain file.
  fs::create_directory_symlink("../real/datos", dir.path() / "home" / "relativo");
  fs::create_directory_symlink(dir.path() / "home" / "relativo", dir.path() / "home" / "cadena");
  fs::create_symlink("../nada", dir.path() / "home" / "roto");
  std::ofstream(dir.path() / "real" / "archivo") << "x";
  fs::create_symlink("../real/archivo", dir.path() / "home" / "archivo");
  struct stat real {};
  // The opened descriptor must have the real folder's inode, proving the chain of links ended at
  // that folder.
  ASSERT_EQ(::stat((dir.path() / "real" / "datos").c_str(), &real), 0);
  for (const char* name : {"relativo", "cadena"}) {
    SCOPED_TRACE(name);
    auto opened = DataFolder::open(dir.path() / "home" / name);
    ASSERT_TRUE(opened.ok()) << opened.error();
    struct stat info {};
    ASSERT_EQ(::fstat(opened.value()->fd(), &info), 0);
    EXPECT_EQ(info.st_ino, real.st_ino);
  }
  auto broken = DataFolder::open(dir.path() / "home" / "roto");
  ASSERT_FALSE(broken.ok());
  // A dangling link gives the system's missing-entry error and a link to a file 'Not a directory';
  // neither creates anything in real, as the last check shows.
  EXPECT_EQ(broken.error(), "No such file or directory (os error 2)");
  auto file = DataFolder::open(dir.path() / "home" / "archivo");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Error creating db: Not a directory (os error 20)");
  EXPECT_EQ(entries(dir.path() / "real"), (std::set<std::string>{"archivo", "datos"}));
}

// Two handles to one folder act as two programs: the second try_acquire succeeds as a call but
// yields null while the first holds the lock, and once the first lock is destroyed the second
// handle can take it.
TEST(StoreLock, OneHolderPerFolderUntilItLetsGo) {
  TempDir dir;
  auto first_folder = DataFolder::open(dir.path() / "data");
  auto second_folder = DataFolder::open(dir.path() / "data");
  ASSERT_TRUE(first_folder.ok() && second_folder.ok());
  auto first = StoreLock::try_acquire(*first_folder.value());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(first.value(), nullptr);
  // The lock file is readable and writable by its owner alone.
  EXPECT_EQ(mode_of(dir.path() / "data" / kLockFileName), 0600u);

  auto second = StoreLock::try_acquire(*second_folder.value());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), nullptr);

  first.value().reset();
  auto third = StoreLock::try_acquire(*second_folder.value());
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_NE(third.value(), nullptr);
}

TEST(StoreLock, AKilledHolderAndItsChildProgramsNeverBlock) {
  TempDir dir;
  auto folder = DataFolder::open(dir.path() / "data");
  ASSERT_TRUE(folder.ok()) << folder.error();

  // A program that holds the lock and is killed.
  int ready[2];
  // The pipe lets the parent wait for one byte telling whether the child holds the lock before it
  // checks that the lock is taken.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child takes the lock, reports '1' or '0', then waits in pause until killed, so the lock
  // lives only as long as that process.
  if (holder == 0) {
    auto own = DataFolder::open(dir.path() / "data");
    auto lock = own.ok() ? StoreLock::try_acquire(*own.value()) : Failure{"no folder"};
    const char held = lock.ok() && lock.value() ? '1' : '0';
    (void)::write(ready[1], &held, 1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(held, '1');
  // While the child lives the parent gets null; after SIGKILL and waitpid the next acquire must
  // succeed, though nothing ran to release the lock.
  EXPECT_EQ(StoreLock::try_acquire(*folder.value()).value(), nullptr);
  ::kill(holder, SIGKILL);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);

  // A child program started while the lock was held (as the inference server is) does not keep
  // it once the program has let go.
  auto lock = StoreLock::try_acquire(*folder.value());
  ASSERT_TRUE(lock.ok() && lock.value() != nullptr);
  pid_t child = 0;
  char sleep_program[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_program, seconds, nullptr};
  // sleep starts while the lock is held and runs past the reset below, so the reacquire succeeds
  // only if the spawned program holds no part of the lock.
  ASSERT_EQ(::posix_spawn(&child, sleep_program, nullptr, nullptr, argv, environ), 0);
  lock.value().reset();
  auto again = StoreLock::try_acquire(*folder.value());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(again.value(), nullptr);
}

TEST(SchemaVersion, NewAndOlderFilesAreStamped) {
  TempDir dir;
  {
    // A fresh folder gets the current version stamped.
    auto fresh = init_db(dir.path() / "new");
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(user_version(fresh.value()), kSchemaVersion);
  }
  // Every database written before the version was recorded holds 0.
  ASSERT_EQ(run_sql(dir.path() / "quillmere.db",
                    "CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                    "NULL, system_prompt TEXT NOT NULL DEFAULT '', memory TEXT NOT NULL DEFAULT "
                    "'');"
                    "INSERT INTO projects (name, memory) VALUES ('P', 'recuerdo');"),
            SQLITE_OK);
  // The old-style projects table was written straight into the file init_db opens in dir with
  // user_version still 0; the check on memory shows stamping kept the existing row.
  auto older = init_db(dir.path());
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(user_version(older.value()), kSchemaVersion);
  EXPECT_EQ(older.value().fetch_one("SELECT memory FROM projects").value().text("memory").value(),
            "recuerdo");
}

TEST(SchemaVersion, ANewerFileIsRefusedUntouched) {
  TempDir dir;
  const fs::path file = dir.path() / kDatabaseFileName;
  {
    auto pool = init_db(dir.path());
    ASSERT_TRUE(pool.ok()) << pool.error();
  }
  // What a newer version may have written: a project whose data lies in a column this program
  // does not know (it looks empty), an empty chat, a NOT NULL column every append would miss.
  ASSERT_EQ(run_sql(file,
                    "ALTER TABLE projects ADD COLUMN notes TEXT NOT NULL DEFAULT '';"
                    "ALTER TABLE messages ADD COLUMN tokens INTEGER NOT NULL DEFAULT 0;"
                    "INSERT INTO projects (name, notes) VALUES ('P', 'todo lo importante');"
                    "INSERT INTO chats (project_id) VALUES (1);"
                    "PRAGMA user_version = 7;"),
            SQLITE_OK);
  // Modes 0644 and 0755 are set so the checks can show init_db did not narrow them on a file it
  // refuses.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // The bytes and the listing taken before the refused open must match after it, so nothing was
  // written or created.
  const std::string bytes = read_bytes(file);
  const auto before = entries(dir.path());

  auto pool = init_db(dir.path());
  ASSERT_FALSE(pool.ok());
  // The message gives the file's version, 7, then this program's, 1.
  EXPECT_EQ(pool.error(), "database schema version 7 is newer than this program's 1");
  EXPECT_THAT(startup_failure_text(pool.error()), ::testing::HasSubstr("nueva de Corvix"));
  EXPECT_EQ(read_bytes(file), bytes);
  EXPECT_EQ(entries(dir.path()), before);  // not even journal files beside it
  EXPECT_EQ(mode_of(file), 0644u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
}

TEST(StartupText, EachFailureHasItsSentence) {
  struct Case {
    std::string failure;
    const char* says;
  };
  const Case cases[] = {
      {std::string(kFolderOfAnotherUser) + "/x", "pertenece a otro usuario"},
      {std::string(kLinkOfAnotherUser) + "/x", "enlace que puso otro usuario"},
      {std::string(kStoreInUse), "ya est\xc3\xa1 abierto"},
      {"database schema version 2 is newer than this program's 1", "nueva de Corvix"},
      {"Failed to record schema version: error returned from database: (code: 8) attempt to "
       "write a readonly database",
       "solo lectura"},
      {"Error connecting to db: error returned from database: (code: 1032) attempt to write a "
       "readonly database",
       "solo lectura"},
      {"Failed to cleanup empty chats: error returned from database: (code: 13) database or disk "
       "is full",
       "disco est\xc3\xa1 lleno"},
      {"Failed to read schema version: error returned from database: (code: 26) file is not a "
       "database",
       "no es una base de datos"},
      {"Failed to create chats table: error returned from database: (code: 11) database disk "
       "image is malformed",
       "da\xc3\xb1"
       "ado"},
      {"Error connecting to db: pool timed out while waiting for an open connection", "bloqueados"},
      {"Read-only file system (os error 30)", "solo lectura"},
      {"Permission denied (os error 13)", "solo lectura"},
      {"No space left on device (os error 28)", "disco est\xc3\xa1 lleno"},
      {"Error creating db: Not a directory (os error 20)", "no es una carpeta"},
      {"something else", "Corvix no pudo abrir sus datos."},
  };
  // Each failure text, whether a refusal constant, a database error with its code or an OS error,
  // must map to a sentence holding the listed words; text matching none gets the general sentence.
  for (const Case& c : cases) {
    EXPECT_THAT(startup_failure_text(c.failure), ::testing::HasSubstr(c.says)) << c.failure;
  }
}

}  // namespace
}  // namespace corvix::store
