#include "store/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "workspace_fixture.h"

namespace corvix::store {
namespace {

using ::testing::AllOf;
using testing::error_of;
using ::testing::HasSubstr;
using testing::ids_of;
using testing::kLongAgo;
using ::testing::StartsWith;
using MessagesTest = testing::WorkspaceTest;

std::string repeat(std::string_view chunk, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += chunk;
  return out;
}

TEST_F(MessagesTest, AppendMessageStoresTrimmedTextsAndAnswersTheStoredMessage) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);
  age("projects", project);
  age("chats", chat);
  auto message = append_message(pool(), chat, "  user\n", "\n\t Hola, \"mundo\" \\ \xE2\x80\xA8");
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_GT(message.value().id, 0);
  EXPECT_EQ(message.value().chat_id, chat);
  EXPECT_EQ(message.value().role, "user");
  EXPECT_EQ(message.value().content, "Hola, \"mundo\" \\");
  EXPECT_EQ(message.value().created_at.size(), 19u);
  EXPECT_EQ(text_of("messages", "content", message.value().id), "Hola, \"mundo\" \\");
  EXPECT_NE(text_of("chats", "updated_at", chat), kLongAgo);
  EXPECT_NE(text_of("projects", "updated_at", project), kLongAgo);

  auto messages = get_chat_messages(pool(), chat);
  ASSERT_TRUE(messages.ok());
  ASSERT_EQ(messages.value().size(), 1u);
  EXPECT_EQ(messages.value()[0].id, message.value().id);
  EXPECT_EQ(messages.value()[0].created_at, message.value().created_at);
}

TEST_F(MessagesTest, BlankRoleOrContentIsRefusedWithoutWriting) {
  struct Case {
    std::string role;
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"", "Hola", "El mensaje debe tener un rol."},
      {" \n", "Hola", "El mensaje debe tener un rol."},
      {"", "", "El mensaje debe tener un rol."},
      {"user", "", "El mensaje no puede estar vacio."},
      {"user", "     ", "El mensaje no puede estar vacio."},
      {"assistant", "\xE3\x80\x80\r\n\xC2\x85", "El mensaje no puede estar vacio."},
  };
  const std::int64_t chat = new_chat(new_project());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role + "|" + c.content);
    EXPECT_EQ(error_of(append_message(pool(), chat, c.role, c.content)), c.error);
  }
  // Validation comes first: a chat that does not exist gets the same answers.
  EXPECT_EQ(error_of(append_message(pool(), 9999, "", "")), "El mensaje debe tener un rol.");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 0);
  EXPECT_EQ(text_of("chats", "title", chat), "Nuevo chat");
}

TEST_F(MessagesTest, AppendToAMissingChatIsRefusedByTheDatabase) {
  EXPECT_THAT(error_of(append_message(pool(), 9999, "user", "Hola")),
              AllOf(StartsWith("Failed to save message: error returned from database: "),
                    HasSubstr("FOREIGN KEY")));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 0);
}

TEST_F(MessagesTest, TheFirstUserMessageNamesTheChat) {
  const std::string a60 = repeat("a", 60);
  const std::string accents70 = repeat("\xC3\xA1", 70);
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> messages;  // role, content
    std::string title;
  };
  const Case cases[] = {
      {"60 characters", {{"user", a60}}, a60},
      {"61 characters", {{"user", a60 + "b"}}, a60 + "..."},
      {"accents cut by character", {{"user", accents70}}, repeat("\xC3\xA1", 60) + "..."},
      {"emoji count one each",
       {{"user", repeat("\xF0\x9F\x98\x80", 61)}},
       repeat("\xF0\x9F\x98\x80", 60) + "..."},
      {"padding trimmed, inner breaks kept", {{"user", " \n Hola\nmundo \n"}}, "Hola\nmundo"},
      {"huge message", {{"user", std::string(4 << 20, 'z')}}, std::string(60, 'z') + "..."},
      {"padded role", {{"  user ", "Con espacios"}}, "Con espacios"},
      {"capital U stores but does not name", {{"User", "Hola"}}, "Nuevo chat"},
      {"assistant first does not name", {{"assistant", "Hola"}}, "Nuevo chat"},
      {"assistant first, then user",
       {{"assistant", "Bienvenido"}, {"user", "Pregunta"}},
       "Pregunta"},
      {"only the first user message names", {{"user", "Primera"}, {"user", "Segunda"}}, "Primera"},
  };
  const std::int64_t project = new_project();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t chat = new_chat(project);
    for (const auto& [role, content] : c.messages) {
      auto message = append_message(pool(), chat, role, content);
      ASSERT_TRUE(message.ok()) << message.error();
      EXPECT_EQ(message.value().role, std::string(trim_white_space(role)));
    }
    auto chat_row = load_chat(pool(), chat);
    ASSERT_TRUE(chat_row.ok());
    EXPECT_EQ(chat_row.value().title, c.title);
  }
}

TEST_F(MessagesTest, RenamedChatsKeepTheirTitleUntilRenamedToTheDefault) {
  const std::int64_t chat = new_chat(new_project());
  ASSERT_TRUE(rename_chat(pool(), chat, "Mi titulo").ok());
  add_message(chat, "user", "No me nombres");
  EXPECT_EQ(text_of("chats", "title", chat), "Mi titulo");

  ASSERT_TRUE(rename_chat(pool(), chat, "Nuevo chat").ok());
  add_message(chat, "user", "Ahora si");
  EXPECT_EQ(text_of("chats", "title", chat), "Ahora si");

  // An empty stored title counts as the default as well.
  sql("UPDATE chats SET title = '' WHERE id = ?", {chat});
  add_message(chat, "user", "Desde vacio");
  EXPECT_EQ(text_of("chats", "title", chat), "Desde vacio");
}

TEST_F(MessagesTest, MessagesGoToChatsInTheTrashToo) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);
  ASSERT_TRUE(trash_chat(pool(), chat).ok());
  add_message(chat, "user", "Sigo aqui");
  EXPECT_EQ(text_of("chats", "title", chat), "Sigo aqui");
  EXPECT_TRUE(in_trash("chats", chat));

  const std::int64_t live_chat = new_chat(project);
  ASSERT_TRUE(trash_project(pool(), project).ok());
  sql("UPDATE chats SET trashed_at = NULL WHERE id = ?", {live_chat});
  add_message(live_chat, "user", "Proyecto en la papelera");
  EXPECT_TRUE(in_trash("projects", project));
}

TEST_F(MessagesTest, GetChatMessagesAnswersTheStoredOrderWhateverTheClockSaid) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);
  const std::int64_t other = new_chat(project);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 6; ++i)
    ids.push_back(add_message(chat, i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
  add_message(other);
  // The clock went back an hour after the first exchange, then forward again for the last
  // message; the second exchange shares one second.
  const char* times[] = {"2024-05-01 18:41:28", "2024-05-01 18:41:28", "2024-05-01 17:41:39",
                         "2024-05-01 17:41:39", "2024-05-01 17:41:40", "2024-05-01 18:00:00"};
  for (std::size_t i = 0; i < ids.size(); ++i)
    set_times("messages", ids[i], times[i], {"created_at"});

  auto messages = get_chat_messages(pool(), chat);
  ASSERT_TRUE(messages.ok()) << messages.error();
  EXPECT_EQ(ids_of(messages.value()), ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(messages.value()[i].content, "m" + std::to_string(i));
    EXPECT_EQ(messages.value()[i].created_at, times[i]);  // the stored times, unchanged
  }
  std::string json;
  ASSERT_TRUE(get_chat_messages_json(pool(), chat, json).ok());
  // The page's answer, which the conversation and the memory update read in its order.
  for (int i = 1; i < 6; ++i) {
    EXPECT_LT(json.find("\"m" + std::to_string(i - 1) + "\""),
              json.find("\"m" + std::to_string(i) + "\""));
  }

  auto none = get_chat_messages(pool(), 9999);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

TEST_F(MessagesTest, ConcurrentAppendsToOneChatAreAllStoredInIdOrder) {
  const std::int64_t chat = new_chat(new_project());
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  std::vector<std::vector<Message>> answered(kThreads);
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const std::string content = "hilo " + std::to_string(t) + " n " + std::to_string(i);
          auto message = append_message(pool(), chat, "user", content);
          if (!message.ok()) {
            failures[t] = message.error();
            return;
          }
          if (message.value().content != content) failures[t] = "answered another message";
          answered[t].push_back(message.value());
        }
      });
    }
  }
  for (const auto& failure : failures) EXPECT_EQ(failure, "");

  auto stored = get_chat_messages(pool(), chat);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored.value().size(), static_cast<std::size_t>(kThreads * kPerThread));
  // The listing (oldest first) agrees with the order of the ids.
  for (std::size_t i = 1; i < stored.value().size(); ++i) {
    EXPECT_LT(stored.value()[i - 1].id, stored.value()[i].id);
  }
  // Each thread's messages got rising ids, and exactly one message named the chat.
  for (const auto& mine : answered) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end(),
                               [](const Message& a, const Message& b) { return a.id < b.id; }));
  }
  const auto title = text_of("chats", "title", chat);
  ASSERT_TRUE(title);
  EXPECT_EQ(std::count_if(stored.value().begin(), stored.value().end(),
                          [&](const Message& m) { return m.content == *title; }),
            1);
}

TEST_F(MessagesTest, AFailureAfterTheInsertLeavesTheMessageStored) {
  const std::int64_t project = new_project();
  const std::int64_t chat = new_chat(project);
  age("projects", project);
  age("chats", chat);

  break_on("UPDATE", "chats", "chats locked");
  EXPECT_THAT(error_of(append_message(pool(), chat, "user", "Primero")),
              AllOf(StartsWith("Failed to update chat metadata: error returned from database: "),
                    HasSubstr("chats locked")));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages WHERE content = 'Primero'"), 1);
  EXPECT_EQ(text_of("chats", "title", chat), "Nuevo chat");
  EXPECT_EQ(text_of("chats", "updated_at", chat), kLongAgo);
  EXPECT_EQ(text_of("projects", "updated_at", project), kLongAgo);
  sql("DROP TRIGGER broken_1");

  break_on("UPDATE", "projects", "projects locked");
  EXPECT_THAT(error_of(append_message(pool(), chat, "user", "Segundo")),
              StartsWith("Failed to refresh project timestamp: error returned from database: "));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages WHERE content = 'Segundo'"), 1);
  EXPECT_EQ(text_of("chats", "title", chat), "Segundo");
  EXPECT_EQ(text_of("projects", "updated_at", project), kLongAgo);

  break_on("INSERT", "messages", "no inserts");
  EXPECT_THAT(error_of(append_message(pool(), chat, "user", "Tercero")),
              AllOf(StartsWith("Failed to save message: "), HasSubstr("no inserts")));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM messages"), 2);

  sql("ALTER TABLE messages RENAME COLUMN role TO author");
  EXPECT_THAT(error_of(get_chat_messages(pool(), chat)), StartsWith("Failed to load messages: "));
}

}  // namespace
}  // namespace corvix::store
