#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"
#include "store/projects.h"
#include "store/records.h"

namespace corvix::store {

/// The project of a chat, live or in the trash.
inline constexpr std::string_view kChatProjectIdQuery = "SELECT project_id FROM chats WHERE id = ?";

/// A command's failure text: its own sentence, a colon, then the underlying description
/// ("Failed to list chats: error returned from database: ...").
inline Failure failure_with(std::string_view context, std::string_view detail) {
  std::string text;
  text.reserve(context.size() + 2 + detail.size());
  text += context;
  text += ": ";
  text += detail;
  return Failure{std::move(text)};
}

/// Runs `sql` with the one parameter `id` as a read that must find a row, and answers the integer
/// in `column`. Any failure (the pool's no-row text included) comes back as `context` followed by
/// its description.
inline Result<std::int64_t> fetch_one_integer(const DbPool& pool, std::string_view sql,
                                              std::int64_t id, std::string_view column,
                                              std::string_view context) {
  auto row = pool.fetch_one(sql, {id});
  if (!row) {
    return failure_with(context, row.error());
  }
  auto value = row.value().integer(column);
  if (!value) {
    return failure_with(context, value.error());
  }
  return value;
}

/// Refreshes the time of the project that holds `chat_id` (live or in the trash). Fails with
/// "Failed to load chat project: ..." when the chat cannot be read, or with touch_project's text.
inline Status touch_chat_project(const DbPool& pool, std::int64_t chat_id) {
  auto project = fetch_one_integer(pool, kChatProjectIdQuery, chat_id, "project_id",
                                   "Failed to load chat project");
  if (!project) {
    return Failure{project.error()};
  }
  return touch_project(pool, project.value());
}

/// Reads every row of `sql` and turns each into a record with `reader`, in the order of the rows.
/// A failed read or an unreadable row comes back as `context` followed by its description.
template <class Record>
Result<std::vector<Record>> fetch_records(const DbPool& pool, std::string_view sql,
                                          const std::vector<SqlValue>& params,
                                          Result<Record> (*reader)(const Row&),
                                          std::string_view context) {
  auto rows = pool.fetch_all(sql, params);
  if (!rows) {
    return failure_with(context, rows.error());
  }
  auto records = records_from_rows(rows.value(), reader);
  if (!records) {
    return failure_with(context, records.error());
  }
  return records;
}

/// Runs `sql` and appends its rows to `out` as a JSON array, each read in place with `reader` and
/// written with `writer` (write_rows_as_json_array). A failure comes back as `context` followed
/// by its description, as with fetch_records.
template <class View>
Status fetch_json_array(const DbPool& pool, std::string_view sql,
                        const std::vector<SqlValue>& params, std::string& out,
                        Result<View> (*reader)(const RowView&),
                        void (*writer)(std::string&, const View&), std::string_view context) {
  auto written = write_rows_as_json_array(pool, sql, params, out, reader, writer);
  if (!written) return failure_with(context, written.error());
  return Done{};
}

/// Reads the one row `sql` must find and turns it into a record with `reader`. Any failure (the
/// pool's no-row text included) comes back as `context` followed by its description.
template <class Record>
Result<Record> fetch_record(const DbPool& pool, std::string_view sql,
                            const std::vector<SqlValue>& params,
                            Result<Record> (*reader)(const Row&), std::string_view context) {
  auto row = pool.fetch_one(sql, params);
  if (!row) {
    return failure_with(context, row.error());
  }
  auto record = reader(row.value());
  if (!record) {
    return failure_with(context, record.error());
  }
  return record;
}

}  // namespace corvix::store
