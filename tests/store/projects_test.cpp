#include "store/projects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ProjectsTest = testing::WorkspaceTest;

constexpr std::string_view kNameRequired = "El proyecto debe tener un nombre.";

std::vector<std::int64_t> ids_of(const std::vector<Project>& projects) {
  std::vector<std::int64_t> ids;
  for (const auto& project : projects) ids.push_back(project.id);
  return ids;
}

TEST_F(ProjectsTest, CreateProjectStoresTheTrimmedNameAndEmptyTexts) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const Case cases[] = {
      {"Tesis", "Tesis"},
      {"  Tesis \n", "Tesis"},
      {"\xE3\x80\x80\xC2\xA0Mi  proyecto\t\xE2\x80\xA8", "Mi  proyecto"},
      {"Canci\xC3\xB3n \xF0\x9F\x8E\xB5", "Canci\xC3\xB3n \xF0\x9F\x8E\xB5"},
      {"it's \"x\"; DROP TABLE projects;--", "it's \"x\"; DROP TABLE projects;--"},
      {std::string(1 << 20, 'n'), std::string(1 << 20, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 40));
    auto project = create_project(pool(), c.name);
    ASSERT_TRUE(project.ok()) << project.error();
    EXPECT_GT(project.value().id, 0);
    EXPECT_EQ(project.value().name, c.stored);
    EXPECT_EQ(project.value().system_prompt, "");
    EXPECT_EQ(project.value().memory, "");
    EXPECT_EQ(project.value().created_at.size(), 19u);  // 2025-03-07 18:04:59
    EXPECT_EQ(project.value().updated_at, project.value().created_at);
    EXPECT_EQ(text_of("projects", "name", project.value().id), c.stored);
    EXPECT_FALSE(in_trash("projects", project.value().id));
  }
}

TEST_F(ProjectsTest, BlankNamesAreRefusedWithoutWriting) {
  const std::string blanks[] = {"", "   ", "\n\t\r", "\xE3\x80\x80\xC2\xA0\xE2\x80\x8A"};
  const std::int64_t id = new_project("Original");
  for (const auto& blank : blanks) {
    SCOPED_TRACE(::testing::PrintToString(blank));
    EXPECT_EQ(error_of(create_project(pool(), blank)), kNameRequired);
    EXPECT_EQ(error_of(update_project(pool(), id, blank, "p", "m")), kNameRequired);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM projects"), 1);
  EXPECT_EQ(text_of("projects", "name", id), "Original");
  EXPECT_EQ(text_of("projects", "system_prompt", id), "");
}

TEST_F(ProjectsTest, SameNameTwiceMakesTwoProjects) {
  const std::int64_t first = new_project("Igual");
  const std::int64_t second = new_project("Igual");
  EXPECT_NE(first, second);
  auto listed = list_projects(pool());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 2u);
}

TEST_F(ProjectsTest, UpdateProjectByStateOfTheRow) {
  const std::int64_t live = new_project("Vivo");
  const std::int64_t trashed = new_project("Papelera");
  ASSERT_TRUE(trash_project(pool(), trashed).ok());
  for (std::int64_t id : {live, trashed}) {
    SCOPED_TRACE(id);
    age("projects", id);
    // The prompt and memory are stored exactly as sent, padding and empty texts included.
    auto project = update_project(pool(), id, "  Nuevo nombre\n", "  Eres util.\n", "");
    ASSERT_TRUE(project.ok()) << project.error();
    EXPECT_EQ(project.value().id, id);
    EXPECT_EQ(project.value().name, "Nuevo nombre");
    EXPECT_EQ(project.value().system_prompt, "  Eres util.\n");
    EXPECT_EQ(project.value().memory, "");
    EXPECT_NE(project.value().updated_at, kLongAgo);
    EXPECT_EQ(project.value().updated_at, text_of("projects", "updated_at", id));
  }
  EXPECT_TRUE(in_trash("projects", trashed));
  auto listed = list_projects(pool());
  ASSERT_TRUE(listed.ok());
  EXPECT_THAT(ids_of(listed.value()), ElementsAre(live));

  // No row: nothing changes and the read-back fails.
  EXPECT_EQ(error_of(update_project(pool(), 9999, "Nombre", "p", "m")),
            no_row("Failed to load project"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM projects"), 2);
}

TEST_F(ProjectsTest, TrashProjectByStateOfTheRow) {
  const std::int64_t project = new_project();
  const std::int64_t live_chat = new_chat(project);
  const std::int64_t earlier_trashed_chat = new_chat(project);
  ASSERT_TRUE(trash_chat(pool(), earlier_trashed_chat).ok());
  set_times("chats", earlier_trashed_chat, kLongAgo, {"trashed_at"});

  // Live: the project and its live chats go to the trash; a chat trashed before keeps its time.
  age("projects", project);
  EXPECT_EQ(trash_project(pool(), project).value(), "Proyecto movido a la papelera.");
  const auto trashed_at = text_of("projects", "trashed_at", project);
  ASSERT_TRUE(trashed_at);
  EXPECT_EQ(text_of("projects", "updated_at", project), trashed_at);
  EXPECT_EQ(text_of("chats", "trashed_at", live_chat), trashed_at);
  EXPECT_EQ(text_of("chats", "trashed_at", earlier_trashed_chat), kLongAgo);

  // In the trash: the project keeps its first time, a chat that is live again goes to the trash.
  set_times("projects", project, kLongAgo, {"trashed_at"});
  sql("UPDATE chats SET trashed_at = NULL WHERE id = ?", {live_chat});
  EXPECT_EQ(trash_project(pool(), project).value(), "Proyecto movido a la papelera.");
  EXPECT_EQ(text_of("projects", "trashed_at", project), kLongAgo);
  EXPECT_TRUE(in_trash("chats", live_chat));

  // No row.
  EXPECT_EQ(trash_project(pool(), 9999).value(), "Proyecto movido a la papelera.");
}

TEST_F(ProjectsTest, DeleteProjectForeverByStateOfTheRow) {
  const std::int64_t live = new_project("Vivo");
  const std::int64_t live_chat = new_chat(live);
  add_message(live_chat);
  EXPECT_EQ(delete_project_forever(pool(), live).value(), "Proyecto eliminado definitivamente.");
  EXPECT_TRUE(exists("projects", live));
  EXPECT_TRUE(exists("chats", live_chat));

  const std::int64_t doomed = new_project("Condenado");
  const std::int64_t trashed_alone = new_chat(doomed);
  add_message(trashed_alone);
  ASSERT_TRUE(trash_chat(pool(), trashed_alone).ok());
  const std::int64_t with_project = new_chat(doomed);
  add_message(with_project);
  add_message(with_project, "assistant", "Respuesta");
  ASSERT_TRUE(trash_project(pool(), doomed).ok());
  EXPECT_EQ(delete_project_forever(pool(), doomed).value(), "Proyecto eliminado definitivamente.");
  EXPECT_FALSE(exists("projects", doomed));
  EXPECT_FALSE(exists("chats", trashed_alone));
  EXPECT_FALSE(exists("chats", with_project));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 1);  // the live project's

  EXPECT_EQ(delete_project_forever(pool(), 9999).value(), "Proyecto eliminado definitivamente.");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM projects"), 1);
}

TEST_F(ProjectsTest, ListProjectsShowsLiveProjectsMostRecentlyChangedFirst) {
  auto empty = list_projects(pool());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());

  const std::int64_t a = new_project("A");
  const std::int64_t b = new_project("B");
  const std::int64_t c = new_project("C");
  const std::int64_t gone = new_project("En la papelera");
  ASSERT_TRUE(trash_project(pool(), gone).ok());
  // Same change time for all three; creation time decides, newest first.
  set_times("projects", a, "2020-01-01 00:00:00", {"updated_at", "created_at"});
  set_times("projects", b, "2020-01-01 00:00:00", {"updated_at"});
  set_times("projects", b, "2019-01-01 00:00:00", {"created_at"});
  set_times("projects", c, "2020-01-01 00:00:00", {"updated_at"});
  set_times("projects", c, "2019-06-01 00:00:00", {"created_at"});
  auto listed = list_projects(pool());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_THAT(ids_of(listed.value()), ElementsAre(a, c, b));

  // A touched project comes first.
  ASSERT_TRUE(touch_project(pool(), b).ok());
  listed = list_projects(pool());
  ASSERT_TRUE(listed.ok());
  EXPECT_THAT(ids_of(listed.value()), ElementsAre(b, a, c));
  EXPECT_EQ(listed.value()[0].name, "B");

  for (std::int64_t id : {a, b, c}) ASSERT_TRUE(trash_project(pool(), id).ok());
  listed = list_projects(pool());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed.value().empty());
}

TEST_F(ProjectsTest, TouchProjectMovesOnlyTheChangeTimeWhateverTheState) {
  const std::int64_t id = new_project("Tocado");
  ASSERT_TRUE(trash_project(pool(), id).ok());
  set_times("projects", id, kLongAgo, {"updated_at", "trashed_at"});
  ASSERT_TRUE(touch_project(pool(), id).ok());
  EXPECT_NE(text_of("projects", "updated_at", id), kLongAgo);
  EXPECT_EQ(text_of("projects", "trashed_at", id), kLongAgo);
  EXPECT_TRUE(touch_project(pool(), 9999).ok());
}

TEST_F(ProjectsTest, LoadProjectReadsTrashedProjectsAndNamesAMissingRow) {
  const std::int64_t id = new_project("Cargado");
  ASSERT_TRUE(trash_project(pool(), id).ok());
  auto project = load_project(pool(), id);
  ASSERT_TRUE(project.ok());
  EXPECT_EQ(project.value().name, "Cargado");
  EXPECT_EQ(error_of(load_project(pool(), 9999)), no_row("Failed to load project"));
}

TEST_F(ProjectsTest, FailuresLeaveWhatTheEarlierStatementsDid) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);

  // The second trash statement fails: the project is in the trash, its chat stays live.
  break_on("UPDATE", "chats", "chats locked");
  EXPECT_THAT(error_of(trash_project(pool(), project)),
              StartsWith("Failed to trash project chats: error returned from database: "));
  EXPECT_TRUE(in_trash("projects", project));
  EXPECT_FALSE(in_trash("chats", chat));

  // Each write that fails leaves nothing behind.
  const std::int64_t other = new_project("Otro");
  break_on("UPDATE", "projects", "projects locked");
  EXPECT_THAT(error_of(update_project(pool(), other, "Cambiado", "p", "m")),
              StartsWith("Failed to update project: error returned from database: "));
  EXPECT_THAT(error_of(touch_project(pool(), other)),
              StartsWith("Failed to refresh project timestamp: error returned from database: "));
  EXPECT_THAT(error_of(trash_project(pool(), other)),
              AllOf(StartsWith("Failed to trash project: "), HasSubstr("projects locked")));
  EXPECT_EQ(text_of("projects", "name", other), "Otro");
  EXPECT_FALSE(in_trash("projects", other));

  break_on("INSERT", "projects", "no inserts");
  EXPECT_THAT(error_of(create_project(pool(), "Nuevo")),
              AllOf(StartsWith("Failed to create project: "), HasSubstr("no inserts")));
  break_on("DELETE", "projects", "no deletes");
  EXPECT_THAT(error_of(delete_project_forever(pool(), project)),
              StartsWith("Failed to permanently delete project: "));
  EXPECT_TRUE(exists("projects", project));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM projects"), 2);

  sql("ALTER TABLE projects RENAME COLUMN memory TO notes");
  EXPECT_THAT(error_of(list_projects(pool())),
              AllOf(StartsWith("Failed to list projects: "), HasSubstr("memory")));
}

}  // namespace
}  // namespace corvix::store
