#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/chats.h"
#include "store/database.h"
#include "store/db_pool.h"
#include "store/messages.h"
#include "store/projects.h"
#include "test_support.h"

namespace corvix::store::testing {

inline constexpr std::string_view kNoRow =
    "no rows returned by a query that expected to return at least one row";

/// A time long past, set on rows so that a command's CURRENT_TIMESTAMP visibly moves them.
inline constexpr std::string_view kLongAgo = "2001-02-03 04:05:06";

/// A fresh workspace database in a temporary folder, opened the way the program opens it.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = init_db(dir_.path());
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_.emplace(std::move(pool).value());
  }

  const DbPool& pool() const { return *pool_; }
  std::filesystem::path file() const { return dir_.path() / "quillmere.db"; }

  std::int64_t new_project(std::string_view name = "Proyecto") {
    auto project = create_project(pool(), name);
    EXPECT_TRUE(project.ok()) << project.error();
    return project.ok() ? project.value().id : 0;
  }
  std::int64_t new_chat(std::int64_t project_id, std::optional<std::string> title = std::nullopt) {
    auto chat = create_chat(pool(), project_id, title);
    EXPECT_TRUE(chat.ok()) << chat.error();
    return chat.ok() ? chat.value().id : 0;
  }
  std::int64_t add_message(std::int64_t chat_id, std::string_view role = "user",
                           std::string_view content = "Hola") {
    auto message = append_message(pool(), chat_id, role, content);
    EXPECT_TRUE(message.ok()) << message.error();
    return message.ok() ? message.value().id : 0;
  }

  /// Runs a statement of the test's own through the pool.
  void sql(std::string_view statement, const std::vector<SqlValue>& params = {}) {
    auto done = pool().execute(statement, params);
    ASSERT_TRUE(done.ok()) << statement << ": " << done.error();
  }
  std::int64_t count(std::string_view statement, const std::vector<SqlValue>& params = {}) {
    auto row = pool().fetch_one(statement, params);
    EXPECT_TRUE(row.ok()) << statement;
    return row.ok() ? row.value().integer("n").value() : -1;
  }
  /// A text column of one row; nullopt for NULL or no row.
  std::optional<std::string> text_of(std::string_view table, std::string_view column,
                                     std::int64_t id) {
    auto row = pool().fetch_optional(
        "SELECT " + std::string(column) + " AS v FROM " + std::string(table) + " WHERE id = ?",
        {id});
    EXPECT_TRUE(row.ok());
    if (!row.ok() || !row.value()) return std::nullopt;
    auto value = row.value()->text("v");
    return value.ok() ? std::optional<std::string>(value.value()) : std::nullopt;
  }
  bool exists(std::string_view table, std::int64_t id) {
    return count("SELECT COUNT(*) AS n FROM " + std::string(table) + " WHERE id = ?", {id}) == 1;
  }
  bool in_trash(std::string_view table, std::int64_t id) {
    return text_of(table, "trashed_at", id).has_value();
  }
  /// Sets the given time columns of a row to `time`.
  void set_times(std::string_view table, std::int64_t id, std::string_view time,
                 std::initializer_list<std::string_view> columns) {
    for (auto column : columns) {
      sql("UPDATE " + std::string(table) + " SET " + std::string(column) + " = ? WHERE id = ?",
          {std::string(time), id});
    }
  }
  void age(std::string_view table, std::int64_t id) {
    set_times(table, id, kLongAgo, {"updated_at"});
  }
  /// Makes every statement of `event` on `table` fail with `message` (a trigger of the test's own).
  void break_on(std::string_view event, std::string_view table, std::string_view message,
                std::string_view when = "1") {
    sql("CREATE TRIGGER broken_" + std::to_string(++triggers_) + " BEFORE " + std::string(event) +
        " ON " + std::string(table) + " WHEN " + std::string(when) +
        " BEGIN SELECT RAISE(ABORT, '" + std::string(message) + "'); END");
  }

  TempDir dir_;
  std::optional<DbPool> pool_;
  int triggers_ = 0;
};

/// The error of a failed result, or a marker when it succeeded.
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string("<succeeded>") : result.error();
}

/// The text "{context}: {no-row text}" that a read finding no row gives.
inline std::string no_row(std::string_view context) {
  return std::string(context) + ": " + std::string(kNoRow);
}

}  // namespace corvix::store::testing
