// The list commands write their answers straight from the database rows. Their texts must stay
// byte for byte what encoding the records gives, on lists as long as users' and with every kind
// of text a row can hold.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/dispatcher.h"
#include "commands/encode.h"
#include "store/chats.h"
#include "store/messages.h"
#include "store/projects.h"
#include "store/trash.h"
#include "support.h"

namespace corvix::commands {
namespace {

using nlohmann::json;
using testing::RecordingResponder;

constexpr int kRows = 1000;

// Texts that need escaping or carry multi-byte characters, cycled through the rows.
const std::string kTexts[] = {
    "Proyecto",
    "say \"hi\"",
    "C:\\models\\a.gguf",
    "line\nbreak\ttab\rcr",
    "\x01\x1f\x7f",
    "Canción año über 🦙",
    "",
    std::string(300, 'x'),
};

class ListAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell_.open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    pool_ = shell_.state.get<store::DbPool>().get();
    // One transaction on one connection, so that filling stays quick.
    auto lease = pool_->acquire();
    ASSERT_TRUE(lease.ok()) << lease.error();
    auto fill = [&](const std::string& statement, const std::vector<store::SqlValue>& params) {
      auto done = lease.value().execute(statement, params);
      ASSERT_TRUE(done.ok()) << statement << ": " << done.error();
    };
    fill("BEGIN", {});
    // Live and trashed projects, chats with messages, trashed chats of a live project and of a
    // project that is gone; times that tie so that the order's second key counts too.
    for (int i = 0; i < kRows; ++i) {
      const std::string& text = kTexts[i % std::size(kTexts)];
      const std::string when = "2025-01-0" + std::to_string(1 + i % 3) + " 10:00:00";
      fill(
          "INSERT INTO projects (name, system_prompt, memory, created_at, updated_at, trashed_at)"
          " VALUES (?, ?, ?, ?, ?, ?)",
          {text + std::to_string(i), text, text, when, when,
           i % 4 == 0 ? store::SqlValue(when) : store::SqlValue(nullptr)});
    }
    live_project_ = 2;  // i = 1: live
    for (int i = 0; i < kRows; ++i) {
      const std::string& text = kTexts[i % std::size(kTexts)];
      const std::string when = "2025-02-0" + std::to_string(1 + i % 3) + " 10:00:00";
      fill(
          "INSERT INTO chats (project_id, title, created_at, updated_at, trashed_at)"
          " VALUES (?, ?, ?, ?, ?)",
          {live_project_, text, when, when,
           i % 5 == 0 ? store::SqlValue(when) : store::SqlValue(nullptr)});
    }
    chat_ = 2;  // live
    for (int i = 0; i < kRows; ++i) {
      const std::string& text = kTexts[i % std::size(kTexts)];
      fill("INSERT INTO messages (chat_id, role, content, created_at) VALUES (?, ?, ?, ?)",
           {i % 7 == 0 ? std::int64_t{3} : chat_, i % 2 == 0 ? "user" : text, text,
            "2025-03-0" + std::to_string(1 + i % 2) + " 10:00:00"});
    }
    fill("COMMIT", {});
    // A trashed chat whose project was deleted for good.
    ASSERT_TRUE(lease.value().execute("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE(lease.value()
                    .execute("INSERT INTO chats (project_id, title, trashed_at) VALUES (99999, "
                             "'huérfano', '2025-04-01 00:00:00')")
                    .ok());
    ASSERT_TRUE(lease.value().execute("PRAGMA foreign_keys = ON").ok());
  }

  void sql(const std::string& statement, const std::vector<store::SqlValue>& params = {}) {
    auto done = pool_->execute(statement, params);
    ASSERT_TRUE(done.ok()) << statement << ": " << done.error();
  }

  /// The answer of a command called through the dispatcher.
  RecordingResponder::Answer call(const std::string& name, json args) {
    auto responder = std::make_shared<RecordingResponder>();
    Invocation invocation{name, std::move(args), responder};
    EXPECT_TRUE(dispatch_command(shell_.context, invocation)) << name;
    shell_.run_runtime();
    auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? RecordingResponder::Answer{false, "<no answer>"} : answers.front();
  }

  /// What the records' encoder gives for the same list.
  static std::string encoded(const std::function<void(Responder&)>& encode) {
    RecordingResponder responder;
    encode(responder);
    auto answers = responder.answers();
    return answers.size() == 1 && answers[0].resolved ? answers[0].text : "<failed>";
  }

  testing::WorkspaceShell shell_;
  const store::DbPool* pool_ = nullptr;
  std::int64_t live_project_ = 0;
  std::int64_t chat_ = 0;
};

TEST_F(ListAnswersTest, AnswersMatchTheRecordsEncodingByteForByte) {
  struct Case {
    const char* command;
    json args;
    std::function<void(Responder&)> previous;
    std::size_t rows;
  };
  const store::DbPool& pool = *pool_;
  const Case cases[] = {
      {"list_projects", json::object(),
       [&](Responder& r) { answer(r, store::list_projects(pool), &encode_project_list_result); },
       kRows * 3 / 4},
      {"list_chats",
       {{"projectId", live_project_}},
       [&](Responder& r) {
         answer(r, store::list_chats(pool, live_project_), &encode_chat_list_result);
       },
       kRows * 4 / 5},
      {"get_chat_messages",
       {{"chatId", chat_}},
       [&](Responder& r) {
         answer(r, store::get_chat_messages(pool, chat_), &encode_message_list_result);
       },
       kRows - (kRows + 6) / 7},
      {"get_trash_contents", json::object(),
       [&](Responder& r) {
         answer(r, store::get_trash_contents(pool), &encode_trash_contents_result);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto now = call(c.command, c.args);
    ASSERT_TRUE(now.resolved) << now.text;
    EXPECT_EQ(now.text, encoded(c.previous));
    EXPECT_EQ(json::parse(now.text).size(), c.rows);
  }
}

TEST_F(ListAnswersTest, AnUnreadableRowFailsTheWholeListWithTheRecordsText) {
  // A column of the wrong kind (the schema does not stop SQLite storing one).
  sql("UPDATE projects SET updated_at = 5 WHERE id = 500");
  sql("UPDATE messages SET created_at = NULL WHERE id = 402");
  struct Case {
    const char* command;
    json args;
    std::string previous;
  };
  const Case cases[] = {
      {"list_projects", json::object(), store::list_projects(*pool_).error()},
      {"get_chat_messages", {{"chatId", chat_}}, store::get_chat_messages(*pool_, chat_).error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto now = call(c.command, c.args);
    EXPECT_FALSE(now.resolved);
    EXPECT_EQ(now.text, c.previous);
  }
  EXPECT_EQ(cases[0].previous,
            "Failed to list projects: error occurred while decoding column \"updated_at\": "
            "mismatched types; expected TEXT, found INTEGER");
}

}  // namespace
}  // namespace corvix::commands
