#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "store/db_pool.h"

namespace corvix::store {

/// One project, live or in the trash.
struct Project {
  std::int64_t id = 0;
  std::string name;
  std::string system_prompt;
  std::string memory;
  std::string created_at;
  std::string updated_at;
};

/// One chat with the number of its messages.
struct Chat {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::int64_t message_count = 0;
};

/// One stored message.
struct Message {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  std::string role;
  std::string content;
  std::string created_at;
};

/// One project in the trash, with the number of all its chats.
struct TrashProject {
  std::int64_t id = 0;
  std::string name;
  std::string trashed_at;
  std::int64_t chat_count = 0;
};

/// One chat in the trash whose project is live or gone.
struct TrashChat {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string project_name;
  std::string title;
  std::string trashed_at;
  std::int64_t message_count = 0;
};

/// The whole trash.
struct TrashContents {
  std::vector<TrashProject> projects;
  std::vector<TrashChat> chats;
};

// Row readers: each column is read by its name (id, name, system_prompt, ... message_count).
Result<Project> project_from_row(const Row& row);
Result<Chat> chat_from_row(const Row& row);
Result<Message> message_from_row(const Row& row);
Result<TrashProject> trash_project_from_row(const Row& row);
Result<TrashChat> trash_chat_from_row(const Row& row);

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
// whitespace.
void serialize_project(std::string& out, const Project& project);
void serialize_chat(std::string& out, const Chat& chat);
void serialize_message(std::string& out, const Message& message);
void serialize_trash_project(std::string& out, const TrashProject& project);
void serialize_trash_chat(std::string& out, const TrashChat& chat);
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

}  // namespace corvix::store
