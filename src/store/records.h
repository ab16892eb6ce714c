#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"

namespace corvix::store {

// Each record comes in two forms that share its fields: the record itself, owning its texts,
// and its view, whose texts point into a result row as it is read in place (RowView).
//
// A record's shape is written once, in its `fields()` table: for each field in declared order, the
// column its row reader reads, the JSON key its writer writes and the member that holds it. The
// readers and writers below are driven by that table; an integer member is read and written as a
// 64-bit integer, every other member as a text.

/// One field of a record: the column read, the JSON key written and the member.
template <class Record, class Member>
struct Field {
  std::string_view column;
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view column, std::string_view key,
                                      Member Record::*member) {
  return {column, key, member};
}

/// One project, live or in the trash.
template <class Text>
struct BasicProject {
  std::int64_t id = 0;
  Text name;
  Text system_prompt;
  Text memory;
  Text created_at;
  Text updated_at;

  static constexpr auto fields() {
    using R = BasicProject;
    return std::tuple{field("id", "id", &R::id),
                      field("name", "name", &R::name),
                      field("system_prompt", "systemPrompt", &R::system_prompt),
                      field("memory", "memory", &R::memory),
                      field("created_at", "createdAt", &R::created_at),
                      field("updated_at", "updatedAt", &R::updated_at)};
  }
};
using Project = BasicProject<std::string>;
using ProjectView = BasicProject<std::string_view>;

/// One chat with the number of its messages.
template <class Text>
struct BasicChat {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  Text title;
  Text created_at;
  Text updated_at;
  std::int64_t message_count = 0;

  static constexpr auto fields() {
    using R = BasicChat;
    return std::tuple{field("id", "id", &R::id),
                      field("project_id", "projectId", &R::project_id),
                      field("title", "title", &R::title),
                      field("created_at", "createdAt", &R::created_at),
                      field("updated_at", "updatedAt", &R::updated_at),
                      field("message_count", "messageCount", &R::message_count)};
  }
};
using Chat = BasicChat<std::string>;
using ChatView = BasicChat<std::string_view>;

/// One stored message.
template <class Text>
struct BasicMessage {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  Text role;
  Text content;
  Text created_at;

  static constexpr auto fields() {
    using R = BasicMessage;
    return std::tuple{field("id", "id", &R::id), field("chat_id", "chatId", &R::chat_id),
                      field("role", "role", &R::role), field("content", "content", &R::content),
                      field("created_at", "createdAt", &R::created_at)};
  }
};
using Message = BasicMessage<std::string>;
using MessageView = BasicMessage<std::string_view>;

/// One project in the trash, with the number of all its chats.
template <class Text>
struct BasicTrashProject {
  std::int64_t id = 0;
  Text name;
  Text trashed_at;
  std::int64_t chat_count = 0;

  static constexpr auto fields() {
    using R = BasicTrashProject;
    return std::tuple{field("id", "id", &R::id), field("name", "name", &R::name),
                      field("trashed_at", "trashedAt", &R::trashed_at),
                      field("chat_count", "chatCount", &R::chat_count)};
  }
};
using TrashProject = BasicTrashProject<std::string>;
using TrashProjectView = BasicTrashProject<std::string_view>;

/// One chat in the trash whose project is live or gone.
template <class Text>
struct BasicTrashChat {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  Text project_name;
  Text title;
  Text trashed_at;
  std::int64_t message_count = 0;

  static constexpr auto fields() {
    using R = BasicTrashChat;
    return std::tuple{field("id", "id", &R::id),
                      field("project_id", "projectId", &R::project_id),
                      field("project_name", "projectName", &R::project_name),
                      field("title", "title", &R::title),
                      field("trashed_at", "trashedAt", &R::trashed_at),
                      field("message_count", "messageCount", &R::message_count)};
  }
};
using TrashChat = BasicTrashChat<std::string>;
using TrashChatView = BasicTrashChat<std::string_view>;

/// The whole trash.
struct TrashContents {
  std::vector<TrashProject> projects;
  std::vector<TrashChat> chats;
};

// Row readers: each column of the record's table is read by its name, in the table's order; the
// first column that does not read fails the record. The view readers read a row in place; their
// views are valid until the row moves on.
Result<Project> project_from_row(const Row& row);
Result<Chat> chat_from_row(const Row& row);
Result<Message> message_from_row(const Row& row);
Result<TrashProject> trash_project_from_row(const Row& row);
Result<TrashChat> trash_chat_from_row(const Row& row);
Result<ProjectView> project_from_row(const RowView& row);
Result<ChatView> chat_from_row(const RowView& row);
Result<MessageView> message_from_row(const RowView& row);
Result<TrashProjectView> trash_project_from_row(const RowView& row);
Result<TrashChatView> trash_chat_from_row(const RowView& row);

/// Turns rows into records one at a time, in the order of the rows; the first unreadable row fails
/// the whole list.
template <class Record>
Result<std::vector<Record>> records_from_rows(const std::vector<Row>& rows,
                                              Result<Record> (*reader)(const Row&)) {
  std::vector<Record> records;
  records.reserve(rows.size());
  for (const Row& row : rows) {
    auto record = reader(row);
    if (!record) return Failure{record.error()};
    records.push_back(std::move(record).value());
  }
  return records;
}

// JSON writers: append one record as an object with camelCase keys in declared order, no
// whitespace. A record and its view are written alike.
void serialize_project(std::string& out, const Project& project);
void serialize_chat(std::string& out, const Chat& chat);
void serialize_message(std::string& out, const Message& message);
void serialize_trash_project(std::string& out, const TrashProject& project);
void serialize_trash_chat(std::string& out, const TrashChat& chat);
void serialize_project(std::string& out, const ProjectView& project);
void serialize_chat(std::string& out, const ChatView& chat);
void serialize_message(std::string& out, const MessageView& message);
void serialize_trash_project(std::string& out, const TrashProjectView& project);
void serialize_trash_chat(std::string& out, const TrashChatView& chat);
/// {"projects":[...],"chats":[...]}
void encode_trash_contents_result(std::string& out, const TrashContents& contents);

/// Appends a JSON array of records written by `writer`, "[]" when empty.
template <class Record>
void serialize_list(std::string& out, const std::vector<Record>& records,
                    void (*writer)(std::string&, const Record&)) {
  out.push_back('[');
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(',');
    writer(out, records[i]);
  }
  out.push_back(']');
}

/// Runs `sql` and appends its rows to `out` as a JSON array, each row read in place by `reader`
/// and written by `writer`: no record is built and no text copied on the way. The first failure
/// (of the statement or of a row) is answered; `out` then holds part of the array.
template <class View>
Status write_rows_as_json_array(const DbPool& pool, std::string_view sql,
                                const std::vector<SqlValue>& params, std::string& out,
                                Result<View> (*reader)(const RowView&),
                                void (*writer)(std::string&, const View&)) {
  out.push_back('[');
  bool first = true;
  auto visited = pool.for_each_row(sql, params, [&](const RowView& row) -> Status {
    auto record = reader(row);
    if (!record) return Failure{record.error()};
    if (!first) out.push_back(',');
    first = false;
    writer(out, record.value());
    return Done{};
  });
  if (!visited) return visited;
  out.push_back(']');
  return Done{};
}

}  // namespace corvix::store
