#include "store/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "store/database.h"
#include "test_support.h"

namespace corvix::store {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

Row make_row(std::vector<std::string> names, std::vector<SqlValue> values) {
  return Row(std::make_shared<const std::vector<std::string>>(std::move(names)), std::move(values));
}

template <class Record>
std::string write(void (*writer)(std::string&, const Record&), const Record& record) {
  std::string out;
  writer(out, record);
  return out;
}

TEST(Records, WritersEmitKeysInDeclaredOrderWithoutWhitespace) {
  const std::string at = "2025-03-07 18:04:59";
  EXPECT_EQ(write(&serialize_project, Project{7, "Tesis", "", "", at, at}),
            R"({"id":7,"name":"Tesis","systemPrompt":"","memory":"","createdAt":"2025-03-07 )"
            R"(18:04:59","updatedAt":"2025-03-07 18:04:59"})");
  EXPECT_EQ(write(&serialize_chat, Chat{3, 7, "Nuevo chat", at, at, 0}),
            R"({"id":3,"projectId":7,"title":"Nuevo chat","createdAt":"2025-03-07 18:04:59",)"
            R"("updatedAt":"2025-03-07 18:04:59","messageCount":0})");
  EXPECT_EQ(
      write(&serialize_message, Message{9, 3, "user", "hola", at}),
      R"({"id":9,"chatId":3,"role":"user","content":"hola","createdAt":"2025-03-07 18:04:59"})");
  EXPECT_EQ(write(&serialize_trash_project, TrashProject{7, "Tesis", at, 2}),
            R"({"id":7,"name":"Tesis","trashedAt":"2025-03-07 18:04:59","chatCount":2})");
  EXPECT_EQ(write(&serialize_trash_chat,
                  TrashChat{-1, 9223372036854775807, "Proyecto eliminado", "t", at, 4}),
            R"({"id":-1,"projectId":9223372036854775807,"projectName":"Proyecto eliminado",)"
            R"("title":"t","trashedAt":"2025-03-07 18:04:59","messageCount":4})");
}

TEST(Records, TrashContentsIsAnObjectOfTwoArrays) {
  std::string empty;
  encode_trash_contents_result(empty, TrashContents{});
  EXPECT_EQ(empty, R"({"projects":[],"chats":[]})");

  std::string full;
  encode_trash_contents_result(
      full, TrashContents{{{1, "a", "x", 0}, {2, "b", "y", 1}}, {{5, 1, "a", "c", "z", 3}}});
  EXPECT_EQ(full,
            R"({"projects":[{"id":1,"name":"a","trashedAt":"x","chatCount":0},)"
            R"({"id":2,"name":"b","trashedAt":"y","chatCount":1}],"chats":[{"id":5,"projectId":1,)"
            R"("projectName":"a","title":"c","trashedAt":"z","messageCount":3}]})");
}

TEST(Records, TextsSurviveJsonParsingUnchanged) {
  const std::string texts[] = {
      "say \"hi\"", "C:\\models\\a.gguf", "line\nbreak\ttab\rcr", std::string("nul\0bell\x07", 9),
      "\x1f\x7f",   "Canción año über",   "🦙 listo 👍🏽",  "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string json = write(&serialize_message, Message{1, 2, text, text, text});
    EXPECT_EQ(json.find('\n'), std::string::npos);
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["role"], text);
    EXPECT_EQ(parsed["content"], text);
    EXPECT_EQ(parsed["createdAt"], text);
  }
  // Non-ASCII text is written as its own UTF-8 bytes, not as escapes.
  EXPECT_THAT(write(&serialize_message, Message{1, 2, "user", "ñ🦙", ""}),
              HasSubstr("\"ñ🦙\""));
}

// Texts are scanned eight bytes at a time: a character that needs an escape is found wherever
// it stands, and every escape is written as the JSON library writes it.
TEST(Records, TextsAreEscapedAsTheJsonLibraryWritesThem) {
  const std::string specials[] = {
      "\"", "\\", "\n", "\t", "\b", "\f", "\r", std::string(1, '\0'), "\x1f", "\x7f", "ñ", "🦙"};
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        const std::string text =
            std::string(at, 'a') + special + std::string(length - at, 'b') + special;
        std::string out;
        append_json_string(out, text);
        ASSERT_EQ(out, nlohmann::json(text).dump()) << "length " << length << " at " << at;
      }
    }
  }
}

TEST(Records, ReadersTakeColumnsByNameWhateverTheirOrder) {
  const Row row =
      make_row({"message_count", "updated_at", "created_at", "title", "project_id", "id"},
               {std::int64_t{0}, std::string("u"), std::string("c"), std::string("Nuevo chat"),
                std::int64_t{7}, std::int64_t{3}});
  auto chat = chat_from_row(row);
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(chat.value().id, 3);
  EXPECT_EQ(chat.value().project_id, 7);
  EXPECT_EQ(chat.value().title, "Nuevo chat");
  EXPECT_EQ(chat.value().created_at, "c");
  EXPECT_EQ(chat.value().updated_at, "u");
  EXPECT_EQ(chat.value().message_count, 0);
}

TEST(Records, ReadersFailOnMissingOrMistypedColumns) {
  struct Case {
    const char* name;
    Row row;
  };
  const Case cases[] = {
      {"missing column", make_row({"id", "name", "trashed_at"},
                                  {std::int64_t{1}, std::string("n"), std::string("t")})},
      {"null text", make_row({"id", "name", "trashed_at", "chat_count"},
                             {std::int64_t{1}, nullptr, std::string("t"), std::int64_t{0}})},
      {"text id",
       make_row({"id", "name", "trashed_at", "chat_count"},
                {std::string("1"), std::string("n"), std::string("t"), std::int64_t{0}})},
      {"real count", make_row({"id", "name", "trashed_at", "chat_count"},
                              {std::int64_t{1}, std::string("n"), std::string("t"), 1.0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(trash_project_from_row(c.row).ok());
  }
}

// The readers against rows as the schema's own tables give them.
TEST(Records, ReadsRowsOfTheWorkspaceTables) {
  TempDir dir;
  DbPool pool = init_db(dir.path()).value();
  ASSERT_TRUE(pool.execute("INSERT INTO projects (id, name, trashed_at) VALUES (1, 'P', NULL),"
                           " (2, 'Q', '2025-03-07 18:04:59')")
                  .ok());
  ASSERT_TRUE(pool.execute("INSERT INTO chats (id, project_id, title) VALUES (10, 1, 'a'), "
                           "(11, 1, 'b')")
                  .ok());
  ASSERT_TRUE(pool.execute("INSERT INTO messages (chat_id, role, content) VALUES (10, 'user', "
                           "'x'), (10, 'assistant', 'y')")
                  .ok());

  auto projects = records_from_rows(
      pool.fetch_all("SELECT id, name, system_prompt, memory, created_at, updated_at FROM projects "
                     "ORDER BY id")
          .value(),
      &project_from_row);
  ASSERT_TRUE(projects.ok()) << projects.error();
  ASSERT_EQ(projects.value().size(), 2u);
  EXPECT_EQ(projects.value()[1].name, "Q");
  EXPECT_EQ(projects.value()[0].system_prompt, "");
  EXPECT_EQ(projects.value()[0].created_at.size(), 19u);  // 2025-03-07 18:04:59

  auto chats = records_from_rows(
      pool.fetch_all("SELECT c.id, c.project_id, c.title, c.created_at, c.updated_at,"
                     " COUNT(m.id) AS message_count FROM chats c"
                     " LEFT JOIN messages m ON m.chat_id = c.id GROUP BY c.id ORDER BY c.id")
          .value(),
      &chat_from_row);
  ASSERT_TRUE(chats.ok()) << chats.error();
  ASSERT_EQ(chats.value().size(), 2u);
  EXPECT_EQ(chats.value()[0].message_count, 2);
  EXPECT_EQ(chats.value()[1].message_count, 0);

  auto messages = records_from_rows(
      pool.fetch_all("SELECT id, chat_id, role, content, created_at FROM messages ORDER BY id")
          .value(),
      &message_from_row);
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(messages.value()[1].role, "assistant");

  auto trash = trash_project_from_row(
      pool.fetch_one("SELECT p.id, p.name, p.trashed_at, (SELECT COUNT(*) FROM chats c WHERE "
                     "c.project_id = p.id) AS chat_count FROM projects p WHERE p.id = 2")
          .value());
  ASSERT_TRUE(trash.ok()) << trash.error();
  EXPECT_EQ(trash.value().trashed_at, "2025-03-07 18:04:59");
  EXPECT_EQ(trash.value().chat_count, 0);

  std::string list;
  serialize_list(list, chats.value(), &serialize_chat);
  EXPECT_EQ(nlohmann::json::parse(list).size(), 2u);
  std::string none;
  serialize_list(none, std::vector<Chat>{}, &serialize_chat);
  EXPECT_EQ(none, "[]");
}

}  // namespace
}  // namespace corvix::store
