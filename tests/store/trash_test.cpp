/*
 * Tests the trash store functions against a fresh workspace database from WorkspaceTest. They
 * cover listing trashed projects and loose trashed chats, with their order and counts, emptying
 * the trash, partial failures, and whether text deleted for good is left in the database or
 * write-ahead log files. Each test builds rows through the fixture helpers and moves them to the
 * trash with trash_project or trash_chat. Some rewrite timestamps with set_times, then check
 * get_trash_contents, empty_trash or the delete_*_forever calls. Failures are injected as triggers
 * by break_on, and a test drops its trigger by name before the next case.
 */
#include "store/trash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "store/chats.h"
#include "store/projects.h"
#include "workspace_fixture.h"

namespace corvix::store {
namespace {

using ::testing::AllOf;
using testing::error_of;
using ::testing::HasSubstr;
using testing::ids_of;
using ::testing::StartsWith;
using TrashTest = testing::WorkspaceTest;

// Nothing is trashed here, yet emptying still returns the success message. The single live message
// survives, so the count stays at 1.
TEST_F(TrashTest, AnEmptyTrashListsNothingAndEmptiesFine) {
  const std::int64_t project = new_project();
  add_message(new_chat(project));
  auto trash = get_trash_contents(pool());
  ASSERT_TRUE(trash.ok()) << trash.error();
  EXPECT_TRUE(trash.value().projects.empty());
  EXPECT_TRUE(trash.value().chats.empty());
  EXPECT_EQ(empty_trash(pool()).value(), "Papelera vaciada.");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 1);
}

TEST_F(TrashTest, ATrashedProjectCountsAllItsChatsAndHidesThem) {
  const std::int64_t project = new_project("Viaje");
  const std::int64_t first = new_chat(project);
  new_chat(project);
  new_chat(project);
  // With its project still live, the chat is listed as a loose chat that carries the project's
  // name and id.
  ASSERT_TRUE(trash_chat(pool(), first).ok());  // trashed alone before its project
  auto before = get_trash_contents(pool());
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(ids_of(before.value().chats), std::vector<std::int64_t>{first});
  EXPECT_EQ(before.value().chats[0].project_name, "Viaje");
  EXPECT_EQ(before.value().chats[0].project_id, project);

  ASSERT_TRUE(trash_project(pool(), project).ok());
  auto after = get_trash_contents(pool());
  ASSERT_TRUE(after.ok()) << after.error();
  // Once the project is trashed, the chat trashed earlier leaves the loose list and is counted
  // under the project instead, so chat_count is 3 rather than 2.
  EXPECT_TRUE(after.value().chats.empty());
  ASSERT_EQ(ids_of(after.value().projects), std::vector<std::int64_t>{project});
  const TrashProject& listed = after.value().projects[0];
  EXPECT_EQ(listed.name, "Viaje");
  EXPECT_EQ(listed.chat_count, 3);
  EXPECT_EQ(listed.trashed_at, text_of("projects", "trashed_at", project));
}

TEST_F(TrashTest, LooseChatsCarryTheirProjectNameAndMessageCount) {
  const std::int64_t project = new_project("Vivo");
  const std::int64_t chat = new_chat(project, "Suelto");
  add_message(chat);
  add_message(chat, "assistant", "Hola");
  const std::int64_t silent = new_chat(project, "Callado");
  ASSERT_TRUE(trash_chat(pool(), chat).ok());
  ASSERT_TRUE(trash_chat(pool(), silent).ok());
  // Distinct trashed_at times fix the order: 500 at 11:00, then chat at 10:00, then silent at
  // 09:00, the latest first.
  set_times("chats", chat, "2024-05-01 10:00:00", {"trashed_at"});
  set_times("chats", silent, "2024-05-01 09:00:00", {"trashed_at"});

  // A chat whose project row is gone, as foreign keys off would leave it.
  ASSERT_EQ(testing::run_sql(file(),
                             "INSERT INTO chats (id, project_id, title, trashed_at) VALUES "
                             "(500, 777, 'Huerfano', '2024-05-01 11:00:00')"),
            SQLITE_OK);

  auto trash = get_trash_contents(pool());
  ASSERT_TRUE(trash.ok()) << trash.error();
  ASSERT_EQ(ids_of(trash.value().chats), (std::vector<std::int64_t>{500, chat, silent}));
  const auto& orphan = trash.value().chats[0];
  EXPECT_EQ(orphan.project_id, 777);
  // With no project row to join, the name falls back to a placeholder. The count is 0 because no
  // messages were inserted for id 500.
  EXPECT_EQ(orphan.project_name, "Proyecto eliminado");
  EXPECT_EQ(orphan.title, "Huerfano");
  EXPECT_EQ(orphan.trashed_at, "2024-05-01 11:00:00");
  EXPECT_EQ(orphan.message_count, 0);
  EXPECT_EQ(trash.value().chats[1].project_name, "Vivo");
  EXPECT_EQ(trash.value().chats[1].message_count, 2);
}

TEST_F(TrashTest, TheLastTrashedComesFirstThenTheLastChanged) {
  const std::int64_t a = new_project("A");
  const std::int64_t b = new_project("B");
  const std::int64_t c = new_project("C");
  for (std::int64_t id : {a, b, c}) ASSERT_TRUE(trash_project(pool(), id).ok());
  // a and c tie on trashed_at, and the later updated_at of a breaks the tie. That gives b (March),
  // then a, then c.
  set_times("projects", a, "2024-01-01 00:00:00", {"trashed_at"});
  set_times("projects", b, "2024-03-01 00:00:00", {"trashed_at"});
  set_times("projects", c, "2024-01-01 00:00:00", {"trashed_at"});
  set_times("projects", a, "2024-01-02 00:00:00", {"updated_at"});
  set_times("projects", c, "2024-01-01 00:00:00", {"updated_at"});
  auto trash = get_trash_contents(pool());
  ASSERT_TRUE(trash.ok());
  EXPECT_EQ(ids_of(trash.value().projects), (std::vector<std::int64_t>{b, a, c}));
  EXPECT_EQ(trash.value().projects[0].chat_count, 0);
}

TEST_F(TrashTest, EmptyTrashRemovesEverythingTrashedAndNothingLive) {
  const std::int64_t live = new_project("Vivo");
  const std::int64_t kept = new_chat(live);
  add_message(kept);
  add_message(kept, "assistant", "Respuesta");
  const std::int64_t loose = new_chat(live);
  add_message(loose);
  ASSERT_TRUE(trash_chat(pool(), loose).ok());

  const std::int64_t doomed = new_project("Papelera");
  const std::int64_t doomed_chat = new_chat(doomed);
  add_message(doomed_chat);
  ASSERT_TRUE(trash_project(pool(), doomed).ok());
  // A chat of a trashed project that is live again still goes with its project.
  sql("UPDATE chats SET trashed_at = NULL WHERE id = ?", {doomed_chat});

  // Emptying removes the trashed loose chat and the trashed project with its chat, one message
  // each. Only kept's two messages remain.
  EXPECT_EQ(empty_trash(pool()).value(), "Papelera vaciada.");
  auto trash = get_trash_contents(pool());
  ASSERT_TRUE(trash.ok());
  EXPECT_TRUE(trash.value().projects.empty());
  EXPECT_TRUE(trash.value().chats.empty());
  EXPECT_FALSE(exists("projects", doomed));
  EXPECT_FALSE(exists("chats", doomed_chat));
  EXPECT_FALSE(exists("chats", loose));
  EXPECT_TRUE(exists("projects", live));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages WHERE chat_id = ?", {kept}), 2);
}

TEST_F(TrashTest, FailuresLeaveWhatTheEarlierStatementsDid) {
  const std::int64_t live = new_project("Vivo");
  const std::int64_t loose = new_chat(live);
  ASSERT_TRUE(trash_chat(pool(), loose).ok());
  const std::int64_t doomed = new_project("Papelera");
  const std::int64_t doomed_chat = new_chat(doomed);
  ASSERT_TRUE(trash_project(pool(), doomed).ok());

  // Every project delete aborts here, and the error names the project step. Afterwards both the
  // trashed project and the loose chat are still present.
  break_on("DELETE", "projects", "projects locked");
  EXPECT_THAT(error_of(empty_trash(pool())),
              AllOf(StartsWith("Failed to empty trashed projects: error returned from database: "),
                    HasSubstr("projects locked")));
  EXPECT_TRUE(exists("projects", doomed));
  EXPECT_TRUE(exists("chats", loose));
  // triggers_ started at 0, so the first break_on created broken_1. Dropping it lets the next case
  // reach the chat step.
  sql("DROP TRIGGER broken_1");

  // Only the loose chats' delete fails: the cascade from the project goes through.
  break_on("DELETE", "chats", "loose chats locked", "OLD.project_id = " + std::to_string(live));
  // This trigger fires only for chats of the live project. The project delete, with its cascade to
  // doomed_chat, stays done despite the later failure, and the loose chat is still listed.
  EXPECT_THAT(error_of(empty_trash(pool())), StartsWith("Failed to empty trashed chats: "));
  EXPECT_FALSE(exists("projects", doomed));
  EXPECT_FALSE(exists("chats", doomed_chat));
  auto trash = get_trash_contents(pool());
  ASSERT_TRUE(trash.ok());
  EXPECT_EQ(ids_of(trash.value().chats), std::vector<std::int64_t>{loose});

  // After the rename, the projects query no longer finds trashed_at, so loading fails with the
  // projects prefix.
  sql("ALTER TABLE projects RENAME COLUMN trashed_at TO binned_at");
  EXPECT_THAT(error_of(get_trash_contents(pool())),
              StartsWith("Failed to load trashed projects: "));
}

// What is deleted for good is gone from the files: from the database (SQLite overwrites it) and
// from its write-ahead log (emptied after the deletion), while the program still has it open.
TEST_F(TrashTest, DeletedForGoodLeavesNoCopyInTheFiles) {
  // Reads a whole file as raw bytes. A file that cannot be opened yields an empty string.
  const auto bytes_of = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  enum class Removal { chat, project, empty_trash };
  const std::pair<const char*, Removal> cases[] = {
      {"a chat deleted for good", Removal::chat},
      {"a project deleted for good", Removal::project},
      {"the trash emptied", Removal::empty_trash},
  };
  int round = 0;
  for (const auto& [name, removal] : cases) {
    SCOPED_TRACE(name);
    // The round number makes each case's markers differ from those of earlier rounds. Rows left by
    // a previous round therefore cannot satisfy or spoil this round's search.
    const std::string secret = "SECRETO-" + std::to_string(++round) + "-ZQX";
    const std::string kept = "QUEDA-" + std::to_string(round) + "-ZQX";
    const std::int64_t project = new_project();
    const std::int64_t chat = new_chat(project);
    add_message(chat, "user", secret + " la primera pregunta");
    add_message(chat, "assistant", std::string(3000, 'x') + secret);  // an overflow page too
    const std::int64_t kept_project = new_project();
    add_message(new_chat(kept_project), "user", kept);
    // Written in an earlier session: already copied from the log into the database file.
    ASSERT_TRUE(truncate_journal(pool()).ok());

    // Only the project case trashes the project. The chat and empty-trash cases trash just the
    // chat before removing it.
    ASSERT_TRUE(
        (removal == Removal::project ? trash_project(pool(), project) : trash_chat(pool(), chat))
            .ok());
    Result<std::string> removed = removal == Removal::chat ? delete_chat_forever(pool(), chat)
                                  : removal == Removal::project
                                      ? delete_project_forever(pool(), project)
                                      : empty_trash(pool());
    ASSERT_TRUE(removed.ok()) << removed.error();

    // The search runs over the database file and its "-wal" file joined together. Finding kept
    // shows the search sees real stored text, so the absence of secret is meaningful.
    const std::string files = bytes_of(file()) + bytes_of(file().string() + "-wal");
    EXPECT_EQ(files.find(secret), std::string::npos);
    EXPECT_NE(files.find(kept), std::string::npos);
  }
}

}  // namespace
}  // namespace corvix::store
