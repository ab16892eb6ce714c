#include "store/records.h"

#include <optional>

#include "common/json_write.h"

namespace corvix::store {

namespace {

/// Reads the named columns of a row into a record's fields, stopping at the first failure.
class Reader {
 public:
  explicit Reader(const Row& row) : row_(row) {}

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

  Reader& text(std::string_view column, std::string& field) {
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
  const Row& row_;
  std::optional<Failure> failure_;
};

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  ObjectWriter& integer(std::string_view key, std::int64_t value) {
    next_key(key);
    append_json_int(out_, value);
    return *this;
  }
  ObjectWriter& text(std::string_view key, std::string_view value) {
    next_key(key);
    append_json_string(out_, value);
    return *this;
  }
  template <class Record>
  ObjectWriter& list(std::string_view key, const std::vector<Record>& records,
                     void (*writer)(std::string&, const Record&)) {
    next_key(key);
    serialize_list(out_, records, writer);
    return *this;
  }

 private:
  void next_key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_key(out_, key);
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

Result<Project> project_from_row(const Row& row) {
  Project p;
  return Reader(row)
      .integer("id", p.id)
      .text("name", p.name)
      .text("system_prompt", p.system_prompt)
      .text("memory", p.memory)
      .text("created_at", p.created_at)
      .text("updated_at", p.updated_at)
      .finish(std::move(p));
}

Result<Chat> chat_from_row(const Row& row) {
  Chat c;
  return Reader(row)
      .integer("id", c.id)
      .integer("project_id", c.project_id)
      .text("title", c.title)
      .text("created_at", c.created_at)
      .text("updated_at", c.updated_at)
      .integer("message_count", c.message_count)
      .finish(std::move(c));
}

Result<Message> message_from_row(const Row& row) {
  Message m;
  return Reader(row)
      .integer("id", m.id)
      .integer("chat_id", m.chat_id)
      .text("role", m.role)
      .text("content", m.content)
      .text("created_at", m.created_at)
      .finish(std::move(m));
}

Result<TrashProject> trash_project_from_row(const Row& row) {
  TrashProject p;
  return Reader(row)
      .integer("id", p.id)
      .text("name", p.name)
      .text("trashed_at", p.trashed_at)
      .integer("chat_count", p.chat_count)
      .finish(std::move(p));
}

Result<TrashChat> trash_chat_from_row(const Row& row) {
  TrashChat c;
  return Reader(row)
      .integer("id", c.id)
      .integer("project_id", c.project_id)
      .text("project_name", c.project_name)
      .text("title", c.title)
      .text("trashed_at", c.trashed_at)
      .integer("message_count", c.message_count)
      .finish(std::move(c));
}

void serialize_project(std::string& out, const Project& project) {
  ObjectWriter(out)
      .integer("id", project.id)
      .text("name", project.name)
      .text("systemPrompt", project.system_prompt)
      .text("memory", project.memory)
      .text("createdAt", project.created_at)
      .text("updatedAt", project.updated_at);
}

void serialize_chat(std::string& out, const Chat& chat) {
  ObjectWriter(out)
      .integer("id", chat.id)
      .integer("projectId", chat.project_id)
      .text("title", chat.title)
      .text("createdAt", chat.created_at)
      .text("updatedAt", chat.updated_at)
      .integer("messageCount", chat.message_count);
}

void serialize_message(std::string& out, const Message& message) {
  ObjectWriter(out)
      .integer("id", message.id)
      .integer("chatId", message.chat_id)
      .text("role", message.role)
      .text("content", message.content)
      .text("createdAt", message.created_at);
}

void serialize_trash_project(std::string& out, const TrashProject& project) {
  ObjectWriter(out)
      .integer("id", project.id)
      .text("name", project.name)
      .text("trashedAt", project.trashed_at)
      .integer("chatCount", project.chat_count);
}

void serialize_trash_chat(std::string& out, const TrashChat& chat) {
  ObjectWriter(out)
      .integer("id", chat.id)
      .integer("projectId", chat.project_id)
      .text("projectName", chat.project_name)
      .text("title", chat.title)
      .text("trashedAt", chat.trashed_at)
      .integer("messageCount", chat.message_count);
}

void encode_trash_contents_result(std::string& out, const TrashContents& contents) {
  ObjectWriter(out)
      .list("projects", contents.projects, &serialize_trash_project)
      .list("chats", contents.chats, &serialize_trash_chat);
}

}  // namespace corvix::store
