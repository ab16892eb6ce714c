#include "store/records.h"

#include <optional>

#include "common/json_write.h"

namespace corvix::store {

namespace {

/// Reads the named columns of a row (a Row or a RowView) into a record's fields, stopping at the
/// first failure.
template <class Source>
class Reader {
 public:
  explicit Reader(const Source& row) : row_(row) {}

  Reader& integer(std::string_view column, std::int64_t& field) {
    if (failure_) return *this;
    auto value = row_.integer(column);
    if (value) {
      field = value.value();
    } else {
      failure_ = Failure{value.error()};
    }
    return *this;
  }

  template <class Text>
  Reader& text(std::string_view column, Text& field) {
    if (failure_) return *this;
    auto value = row_.text(column);
    if (value) {
      field = std::move(value).value();
    } else {
      failure_ = Failure{value.error()};
    }
    return *this;
  }

  template <class Record>
  Result<Record> finish(Record record) {
    if (failure_) return *failure_;
    return record;
  }

 private:
  const Source& row_;
  std::optional<Failure> failure_;
};

template <class Record, class Source>
Result<Record> read_project(const Source& row) {
  Record p;
  return Reader(row)
      .integer("id", p.id)
      .text("name", p.name)
      .text("system_prompt", p.system_prompt)
      .text("memory", p.memory)
      .text("created_at", p.created_at)
      .text("updated_at", p.updated_at)
      .finish(std::move(p));
}

template <class Record, class Source>
Result<Record> read_chat(const Source& row) {
  Record c;
  return Reader(row)
      .integer("id", c.id)
      .integer("project_id", c.project_id)
      .text("title", c.title)
      .text("created_at", c.created_at)
      .text("updated_at", c.updated_at)
      .integer("message_count", c.message_count)
      .finish(std::move(c));
}

template <class Record, class Source>
Result<Record> read_message(const Source& row) {
  Record m;
  return Reader(row)
      .integer("id", m.id)
      .integer("chat_id", m.chat_id)
      .text("role", m.role)
      .text("content", m.content)
      .text("created_at", m.created_at)
      .finish(std::move(m));
}

template <class Record, class Source>
Result<Record> read_trash_project(const Source& row) {
  Record p;
  return Reader(row)
      .integer("id", p.id)
      .text("name", p.name)
      .text("trashed_at", p.trashed_at)
      .integer("chat_count", p.chat_count)
      .finish(std::move(p));
}

template <class Record, class Source>
Result<Record> read_trash_chat(const Source& row) {
  Record c;
  return Reader(row)
      .integer("id", c.id)
      .integer("project_id", c.project_id)
      .text("project_name", c.project_name)
      .text("title", c.title)
      .text("trashed_at", c.trashed_at)
      .integer("message_count", c.message_count)
      .finish(std::move(c));
}

template <class Record>
void write_project(std::string& out, const Record& project) {
  JsonObjectWriter(out)
      .integer("id", project.id)
      .text("name", project.name)
      .text("systemPrompt", project.system_prompt)
      .text("memory", project.memory)
      .text("createdAt", project.created_at)
      .text("updatedAt", project.updated_at);
}

template <class Record>
void write_chat(std::string& out, const Record& chat) {
  JsonObjectWriter(out)
      .integer("id", chat.id)
      .integer("projectId", chat.project_id)
      .text("title", chat.title)
      .text("createdAt", chat.created_at)
      .text("updatedAt", chat.updated_at)
      .integer("messageCount", chat.message_count);
}

template <class Record>
void write_message(std::string& out, const Record& message) {
  JsonObjectWriter(out)
      .integer("id", message.id)
      .integer("chatId", message.chat_id)
      .text("role", message.role)
      .text("content", message.content)
      .text("createdAt", message.created_at);
}

template <class Record>
void write_trash_project(std::string& out, const Record& project) {
  JsonObjectWriter(out)
      .integer("id", project.id)
      .text("name", project.name)
      .text("trashedAt", project.trashed_at)
      .integer("chatCount", project.chat_count);
}

template <class Record>
void write_trash_chat(std::string& out, const Record& chat) {
  JsonObjectWriter(out)
      .integer("id", chat.id)
      .integer("projectId", chat.project_id)
      .text("projectName", chat.project_name)
      .text("title", chat.title)
      .text("trashedAt", chat.trashed_at)
      .integer("messageCount", chat.message_count);
}

}  // namespace

Result<Project> project_from_row(const Row& row) {
  return read_project<Project>(row);
}
Result<ProjectView> project_from_row(const RowView& row) {
  return read_project<ProjectView>(row);
}
Result<Chat> chat_from_row(const Row& row) {
  return read_chat<Chat>(row);
}
Result<ChatView> chat_from_row(const RowView& row) {
  return read_chat<ChatView>(row);
}
Result<Message> message_from_row(const Row& row) {
  return read_message<Message>(row);
}
Result<MessageView> message_from_row(const RowView& row) {
  return read_message<MessageView>(row);
}
Result<TrashProject> trash_project_from_row(const Row& row) {
  return read_trash_project<TrashProject>(row);
}
Result<TrashProjectView> trash_project_from_row(const RowView& row) {
  return read_trash_project<TrashProjectView>(row);
}
Result<TrashChat> trash_chat_from_row(const Row& row) {
  return read_trash_chat<TrashChat>(row);
}
Result<TrashChatView> trash_chat_from_row(const RowView& row) {
  return read_trash_chat<TrashChatView>(row);
}

void serialize_project(std::string& out, const Project& project) {
  write_project(out, project);
}
void serialize_project(std::string& out, const ProjectView& project) {
  write_project(out, project);
}
void serialize_chat(std::string& out, const Chat& chat) {
  write_chat(out, chat);
}
void serialize_chat(std::string& out, const ChatView& chat) {
  write_chat(out, chat);
}
void serialize_message(std::string& out, const Message& message) {
  write_message(out, message);
}
void serialize_message(std::string& out, const MessageView& message) {
  write_message(out, message);
}
void serialize_trash_project(std::string& out, const TrashProject& project) {
  write_trash_project(out, project);
}
void serialize_trash_project(std::string& out, const TrashProjectView& project) {
  write_trash_project(out, project);
}
void serialize_trash_chat(std::string& out, const TrashChat& chat) {
  write_trash_chat(out, chat);
}
void serialize_trash_chat(std::string& out, const TrashChatView& chat) {
  write_trash_chat(out, chat);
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
