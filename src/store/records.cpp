#include "store/records.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "common/json_write.h"

namespace corvix::store {

namespace {

/// Reads one field's column into the record; on failure keeps the failure and answers false.
template <class Source, class Record, class Member>
bool read_field(const Source& row, const Field<Record, Member>& field, Record& record,
                std::optional<Failure>& failure) {
  if constexpr (std::is_same_v<Member, std::int64_t>) {
    auto value = row.integer(field.column);
    if (!value) {
      failure = Failure{value.error()};
      return false;
    }
    record.*field.member = value.value();
  } else {
    auto value = row.text(field.column);
    if (!value) {
      failure = Failure{value.error()};
      return false;
    }
    record.*field.member = std::move(value).value();
  }
  return true;
}

/// Reads the columns of the record's table in order, stopping at the first failure.
template <class Record, class Source>
Result<Record> read_record(const Source& row) {
  Record record;
  std::optional<Failure> failure;
  std::apply([&](const auto&... fields) { (read_field(row, fields, record, failure) && ...); },
             Record::fields());
  if (failure) return *failure;
  return record;
}

/// Writes the record as one JSON object, its keys in the order of its table.
template <class Record>
void write_record(std::string& out, const Record& record) {
  JsonObjectWriter writer(out);
  const auto write_field = [&](const auto& field) {
    const auto& value = record.*field.member;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::int64_t>) {
      writer.integer(field.key, value);
    } else {
      writer.text(field.key, value);
    }
  };
  std::apply([&](const auto&... fields) { (write_field(fields), ...); }, Record::fields());
}

}  // namespace

Result<Project> project_from_row(const Row& row) {
  return read_record<Project>(row);
}
Result<ProjectView> project_from_row(const RowView& row) {
  return read_record<ProjectView>(row);
}
Result<Chat> chat_from_row(const Row& row) {
  return read_record<Chat>(row);
}
Result<ChatView> chat_from_row(const RowView& row) {
  return read_record<ChatView>(row);
}
Result<Message> message_from_row(const Row& row) {
  return read_record<Message>(row);
}
Result<MessageView> message_from_row(const RowView& row) {
  return read_record<MessageView>(row);
}
Result<TrashProject> trash_project_from_row(const Row& row) {
  return read_record<TrashProject>(row);
}
Result<TrashProjectView> trash_project_from_row(const RowView& row) {
  return read_record<TrashProjectView>(row);
}
Result<TrashChat> trash_chat_from_row(const Row& row) {
  return read_record<TrashChat>(row);
}
Result<TrashChatView> trash_chat_from_row(const RowView& row) {
  return read_record<TrashChatView>(row);
}

void serialize_project(std::string& out, const Project& project) {
  write_record(out, project);
}
void serialize_project(std::string& out, const ProjectView& project) {
  write_record(out, project);
}
void serialize_chat(std::string& out, const Chat& chat) {
  write_record(out, chat);
}
void serialize_chat(std::string& out, const ChatView& chat) {
  write_record(out, chat);
}
void serialize_message(std::string& out, const Message& message) {
  write_record(out, message);
}
void serialize_message(std::string& out, const MessageView& message) {
  write_record(out, message);
}
void serialize_trash_project(std::string& out, const TrashProject& project) {
  write_record(out, project);
}
void serialize_trash_project(std::string& out, const TrashProjectView& project) {
  write_record(out, project);
}
void serialize_trash_chat(std::string& out, const TrashChat& chat) {
  write_record(out, chat);
}
void serialize_trash_chat(std::string& out, const TrashChatView& chat) {
  write_record(out, chat);
}

void encode_trash_contents_result(std::string& out, const TrashContents& contents) {
  JsonObjectWriter(out)
      .value("projects",
             [&](std::string& o) {
               serialize_list(o, contents.projects,
                              static_cast<void (*)(std::string&, const TrashProject&)>(
                                  &serialize_trash_project));
             })
      .value("chats", [&](std::string& o) {
        serialize_list(
            o, contents.chats,
            static_cast<void (*)(std::string&, const TrashChat&)>(&serialize_trash_chat));
      });
}

}  // namespace corvix::store
