/*
 * Tests the chat store functions against a database prepared by the workspace fixture: creating,
 * listing, renaming, moving, trashing, permanently deleting and loading chats. Most tests first
 * age a project or chat, so a changed timestamp after the call proves the row was touched. The
 * last two tests make statements fail with break_on: a failed project touch is reported while the
 * chat change stays written, whereas a failed chat write reports its own prefix, changes nothing
 * and leaves the project's time alone. Errors are compared as whole text through error_of and
 * no_row.
 */
#include "store/chats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "workspace_fixture.h"

namespace corvix::store {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using testing::error_of;
using ::testing::HasSubstr;
using testing::kLongAgo;
using testing::no_row;
using ::testing::StartsWith;
using ChatsTest = testing::WorkspaceTest;

// Compared whole against the store's errors, so their wording must match the store's exactly.
constexpr std::string_view kCannotCreate = "No se puede crear el chat en ese proyecto";
constexpr std::string_view kNoTarget = "El proyecto de destino no existe o esta en la papelera";
constexpr std::string_view kNoSource = "Failed to load source project for chat";
constexpr std::string_view kCannotTrash = "No se pudo enviar el chat a la papelera";

// Returns the ids in the order the store lists them, or {-1} on failure, so an error shows up as a
// mismatch inside ElementsAre instead of stopping the test.
std::vector<std::int64_t> ids_of(const Result<std::vector<Chat>>& chats) {
  std::vector<std::int64_t> ids;
  if (!chats.ok()) return {-1};
  for (const auto& chat : chats.value()) ids.push_back(chat.id);
  return ids;
}

// The cases show the stored title is trimmed of surrounding whitespace, that a missing, empty or
// blank title becomes the default, and that non-ASCII text and a 1 MiB title are kept whole.
TEST_F(ChatsTest, CreateChatChoosesItsTitle) {
  struct Case {
    std::optional<std::string> title;
    std::string stored;
  };
  const Case cases[] = {
      {std::nullopt, "Nuevo chat"},
      {"", "Nuevo chat"},
      {" \t\n\xE3\x80\x80", "Nuevo chat"},
      {"  Ideas\n", "Ideas"},
      {"Ma\xC3\xB1"
       "ana \xF0\x9F\x8C\x85",
       "Ma\xC3\xB1"
       "ana \xF0\x9F\x8C\x85"},
      {std::string(1 << 20, 't'), std::string(1 << 20, 't')},
  };
  const std::int64_t project = new_project();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    // Aging the project before each create lets the last check see that every create moved the
    // project's updated_at.
    age("projects", project);
    auto chat = create_chat(pool(), project, c.title);
    ASSERT_TRUE(chat.ok()) << chat.error();
    EXPECT_EQ(chat.value().project_id, project);
    EXPECT_EQ(chat.value().title, c.stored);
    EXPECT_EQ(chat.value().message_count, 0);
    // 19 characters is the length of a 'YYYY-MM-DD HH:MM:SS' timestamp, the form the other tests
    // write with set_times.
    EXPECT_EQ(chat.value().created_at.size(), 19u);
    EXPECT_EQ(text_of("chats", "title", chat.value().id), c.stored);
    EXPECT_FALSE(in_trash("chats", chat.value().id));
    EXPECT_NE(text_of("projects", "updated_at", project), kLongAgo);
  }
}

TEST_F(ChatsTest, CreateChatNeedsALiveProject) {
  const std::int64_t trashed = new_project();
  ASSERT_TRUE(trash_project(pool(), trashed).ok());
  // A trashed project and an id with no row are refused with the same text, and no chat row is
  // left behind.
  for (std::int64_t project : {trashed, std::int64_t{9999}}) {
    EXPECT_EQ(error_of(create_chat(pool(), project, "Hola")), no_row(kCannotCreate));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chats"), 0);
}

TEST_F(ChatsTest, ListChatsShowsTheLiveChatsOfAProjectWithTheirCounts) {
  const std::int64_t project = new_project();
  const std::int64_t other_project = new_project("Otro");
  const std::int64_t empty = new_chat(project, "Vacio");
  const std::int64_t talked = new_chat(project, "Con mensajes");
  const std::int64_t same_time = new_chat(project, "Misma hora");
  const std::int64_t trashed = new_chat(project, "Papelera");
  new_chat(other_project);
  add_message(talked);
  add_message(talked, "assistant", "Hola!");
  add_message(trashed);
  ASSERT_TRUE(trash_chat(pool(), trashed).ok());
  // Times are set so the order shows the sort keys: talked has the newest updated_at, while empty
  // and same_time share updated_at and differ only in created_at, 2020 against 2019, so the newer
  // created_at puts empty first.
  set_times("chats", empty, "2020-01-01 00:00:00", {"updated_at", "created_at"});
  set_times("chats", same_time, "2020-01-01 00:00:00", {"updated_at"});
  set_times("chats", same_time, "2019-01-01 00:00:00", {"created_at"});
  set_times("chats", talked, "2021-01-01 00:00:00", {"updated_at"});

  auto chats = list_chats(pool(), project);
  EXPECT_THAT(ids_of(chats), ElementsAre(talked, empty, same_time));
  ASSERT_TRUE(chats.ok());
  // talked counts its two messages; the trashed chat and the other project's chat never appear.
  EXPECT_EQ(chats.value()[0].message_count, 2);
  EXPECT_EQ(chats.value()[0].title, "Con mensajes");
  EXPECT_EQ(chats.value()[1].message_count, 0);

  EXPECT_THAT(ids_of(list_chats(pool(), 9999)), ElementsAre());

  // A project in the trash shows only the chats of it that are still live.
  ASSERT_TRUE(trash_project(pool(), project).ok());
  // Trashing the project leaves no live chat here, and restoring one chat by hand lists it again
  // while its project stays in the trash.
  EXPECT_THAT(ids_of(list_chats(pool(), project)), ElementsAre());
  sql("UPDATE chats SET trashed_at = NULL WHERE id = ?", {empty});
  EXPECT_THAT(ids_of(list_chats(pool(), project)), ElementsAre(empty));
}

TEST_F(ChatsTest, RenameChatByStateOfTheRow) {
  const std::int64_t project = new_project();
  const std::int64_t live = new_chat(project, "Viejo");
  const std::int64_t trashed = new_chat(project, "En la papelera");
  ASSERT_TRUE(trash_chat(pool(), trashed).ok());

  struct Case {
    std::int64_t chat;
    std::string title_after;
    bool trashed_after;
  };
  // A trashed chat keeps its title and stays trashed, yet rename still succeeds and its project's
  // updated_at still moves.
  for (const Case& c : {Case{live, "Nuevo titulo", false}, Case{trashed, "En la papelera", true}}) {
    SCOPED_TRACE(c.title_after);
    age("projects", project);
    // The new title is trimmed as at creation, so the leading newline and the spaces are dropped.
    auto chat = rename_chat(pool(), c.chat, "\n  Nuevo titulo  ");
    ASSERT_TRUE(chat.ok()) << chat.error();
    EXPECT_EQ(chat.value().id, c.chat);
    EXPECT_EQ(chat.value().title, c.title_after);
    EXPECT_EQ(text_of("chats", "title", c.chat), c.title_after);
    EXPECT_EQ(in_trash("chats", c.chat), c.trashed_after);
    EXPECT_NE(text_of("projects", "updated_at", project), kLongAgo);
  }

  EXPECT_EQ(error_of(rename_chat(pool(), 9999, "Titulo")), no_row("Failed to load chat project"));
  // Blank titles of each kind are refused, so the title from the first case survives, as the last
  // check shows.
  for (const std::string blank : {"", "   ", "\xC2\xA0\n"}) {
    EXPECT_EQ(error_of(rename_chat(pool(), live, blank)), "El chat debe tener un nombre.");
  }
  EXPECT_EQ(text_of("chats", "title", live), "Nuevo titulo");
}

TEST_F(ChatsTest, MoveChatToProjectByStateOfChatAndTarget) {
  const std::int64_t source = new_project("Origen");
  const std::int64_t target = new_project("Destino");
  const std::int64_t trashed_target = new_project("Destino en la papelera");
  ASSERT_TRUE(trash_project(pool(), trashed_target).ok());
  const std::int64_t chat = new_chat(source, "Viajero");
  add_message(chat);
  add_message(chat, "assistant", "Respuesta");
  const std::int64_t resident = new_chat(target, "Residente");
  const std::int64_t trashed_chat = new_chat(source, "En la papelera");
  ASSERT_TRUE(trash_chat(pool(), trashed_chat).ok());

  // Chat in the trash or missing: nothing moves.
  for (std::int64_t missing : {trashed_chat, std::int64_t{9999}}) {
    // The chat is checked first: a trashed or missing chat fails with the source message even
    // though the target is live.
    EXPECT_EQ(error_of(move_chat_to_project(pool(), missing, target)), no_row(kNoSource));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chats WHERE project_id = ?", {source}), 2);

  // Target in the trash or missing: the chat stays where it was.
  for (std::int64_t missing : {trashed_target, std::int64_t{9999}}) {
    // With a live chat, a trashed or missing target is refused and the chat stays the only live
    // one of its source; the trashed chat is still there but not listed.
    EXPECT_EQ(error_of(move_chat_to_project(pool(), chat, missing)), no_row(kNoTarget));
  }
  EXPECT_THAT(ids_of(list_chats(pool(), source)), ElementsAre(chat));

  // Live chat, live target: moved with its messages; both projects touched.
  age("projects", source);
  age("projects", target);
  age("chats", resident);
  auto moved = move_chat_to_project(pool(), chat, target);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value().project_id, target);
  EXPECT_EQ(moved.value().message_count, 2);
  EXPECT_THAT(ids_of(list_chats(pool(), source)), ElementsAre());
  EXPECT_THAT(ids_of(list_chats(pool(), target)), ElementsAre(chat, resident));
  EXPECT_NE(text_of("projects", "updated_at", source), kLongAgo);
  EXPECT_NE(text_of("projects", "updated_at", target), kLongAgo);

  // Into the project that already holds it.
  age("chats", chat);
  // Moving a chat into the project that already holds it still succeeds and refreshes the chat's
  // updated_at.
  auto again = move_chat_to_project(pool(), chat, target);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(again.value().updated_at, kLongAgo);
}

TEST_F(ChatsTest, TrashChatByStateOfTheRow) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);
  add_message(chat);
  age("projects", project);
  // Trashing keeps the messages and gives updated_at the same time as trashed_at; a second trash
  // of the same chat is refused like a missing one.
  EXPECT_EQ(trash_chat(pool(), chat).value(), "Chat movido a la papelera.");
  EXPECT_TRUE(in_trash("chats", chat));
  EXPECT_EQ(text_of("chats", "updated_at", chat), text_of("chats", "trashed_at", chat));
  EXPECT_NE(text_of("projects", "updated_at", project), kLongAgo);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages WHERE chat_id = ?", {chat}), 1);

  EXPECT_EQ(error_of(trash_chat(pool(), chat)), no_row(kCannotTrash));
  EXPECT_EQ(error_of(trash_chat(pool(), 9999)), no_row(kCannotTrash));
}

TEST_F(ChatsTest, DeleteChatForeverByStateOfTheRow) {
  const std::int64_t project = new_project();
  const std::int64_t live = new_chat(project);
  add_message(live);
  const std::int64_t trashed = new_chat(project);
  add_message(trashed);
  add_message(trashed, "assistant", "Adios");
  ASSERT_TRUE(trash_chat(pool(), trashed).ok());
  age("projects", project);

  // Permanent delete reports success for a live chat and an unknown id alike, yet the live chat
  // survives; only the trashed chat and its two messages go, leaving one message, and the project
  // is not touched.
  for (std::int64_t id : {live, trashed, std::int64_t{9999}}) {
    EXPECT_EQ(delete_chat_forever(pool(), id).value(), "Chat eliminado definitivamente.");
  }
  EXPECT_THAT(ids_of(list_chats(pool(), project)), ElementsAre(live));
  EXPECT_FALSE(exists("chats", trashed));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 1);
  EXPECT_EQ(text_of("projects", "updated_at", project), kLongAgo);
}

TEST_F(ChatsTest, LoadChatReadsTrashedChatsAndNamesAMissingRow) {
  const std::int64_t chat = new_chat(new_project(), "Guardado");
  add_message(chat);
  ASSERT_TRUE(trash_chat(pool(), chat).ok());
  // Unlike the list, load_chat reads a trashed chat and still counts its messages.
  auto loaded = load_chat(pool(), chat);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().title, "Guardado");
  EXPECT_EQ(loaded.value().message_count, 1);
  EXPECT_EQ(error_of(load_chat(pool(), 9999)), no_row("Failed to load chat"));
}

TEST_F(ChatsTest, AFailedProjectTouchLeavesTheChatChangeDone) {
  const std::int64_t project = new_project();
  const std::int64_t target = new_project("Destino");
  const std::int64_t chat = new_chat(project, "Antes");
  const std::int64_t to_trash = new_chat(project, "A la papelera");
  // Every UPDATE on projects now fails, so each call reports the touch failure after its chat
  // write has already been kept.
  break_on("UPDATE", "projects", "projects locked");
  const std::string touch_failed = "Failed to refresh project timestamp: ";

  EXPECT_THAT(error_of(create_chat(pool(), project, "Nuevo")), StartsWith(touch_failed));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chats WHERE title = 'Nuevo'"), 1);
  EXPECT_THAT(error_of(rename_chat(pool(), chat, "Despues")), StartsWith(touch_failed));
  EXPECT_EQ(text_of("chats", "title", chat), "Despues");
  EXPECT_THAT(error_of(move_chat_to_project(pool(), chat, target)), StartsWith(touch_failed));
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM chats WHERE id = ? AND project_id = ?", {chat, target}), 1);
  EXPECT_THAT(error_of(trash_chat(pool(), to_trash)), StartsWith(touch_failed));
  EXPECT_TRUE(in_trash("chats", to_trash));
}

// Here every chat write fails; each call reports its own prefix, the project keeps its aged time,
// and the chat keeps its title and project.
TEST_F(ChatsTest, AFailedChatWriteLeavesNothing) {
  const std::int64_t project = new_project();
  const std::int64_t target = new_project("Destino");
  const std::int64_t chat = new_chat(project, "Intacto");
  age("projects", project);
  break_on("UPDATE", "chats", "chats locked");
  break_on("INSERT", "chats", "no inserts");
  break_on("DELETE", "chats", "no deletes");

  EXPECT_THAT(error_of(create_chat(pool(), project, "Nuevo")),
              AllOf(StartsWith("Failed to create chat: "), HasSubstr("no inserts")));
  EXPECT_THAT(error_of(rename_chat(pool(), chat, "Otro")), StartsWith("Failed to rename chat: "));
  EXPECT_THAT(error_of(move_chat_to_project(pool(), chat, target)),
              StartsWith("Failed to move chat: "));
  EXPECT_THAT(error_of(trash_chat(pool(), chat)), StartsWith("Failed to trash chat: "));
  EXPECT_EQ(text_of("projects", "updated_at", project), kLongAgo);
  // Dropping the trigger broken_1 lets trash_chat succeed, so the chat is in the trash when
  // delete_chat_forever meets the DELETE failure.
  sql("DROP TRIGGER broken_1");
  ASSERT_TRUE(trash_chat(pool(), chat).ok());
  EXPECT_THAT(error_of(delete_chat_forever(pool(), chat)),
              AllOf(StartsWith("Failed to permanently delete chat: "), HasSubstr("no deletes")));

  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chats"), 1);
  EXPECT_EQ(text_of("chats", "title", chat), "Intacto");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chats WHERE project_id = ?", {project}), 1);

  // Renaming the column that links messages to chats makes the message counts fail, so both the
  // list and the load report their own prefix.
  sql("ALTER TABLE messages RENAME COLUMN chat_id TO conversation_id");
  EXPECT_THAT(error_of(list_chats(pool(), project)), StartsWith("Failed to list chats: "));
  EXPECT_THAT(error_of(load_chat(pool(), chat)), StartsWith("Failed to load chat: "));
}

}  // namespace
}  // namespace corvix::store
