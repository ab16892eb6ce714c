#include "store/settings.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <utility>

#include "common/json_read.h"
#include "common/json_write.h"
#include "store/command_support.h"

namespace corvix::store {
namespace {

using nlohmann::json;

constexpr std::size_t kFieldCount = kAppSettingsKeys.size();

// The reader of each member type.
auto reader_of(const std::optional<std::string>&) {
  return &read_json_optional_string;
}
auto reader_of(const std::vector<std::string>&) {
  return &read_json_string_list;
}
auto reader_of(const double&) {
  return &read_json_f64;
}
auto reader_of(const std::int64_t&) {
  return &read_json_i64;
}
auto reader_of(const std::string&) {
  return &read_json_string;
}

/// Reads one JSON value into a member, with the reader of the member's type.
template <class Member>
Status read_value(const json& value, Member& member) {
  auto read = reader_of(member)(value);
  if (!read) return Failure{read.error()};
  member = std::move(read).value();
  return Done{};
}

/// Writes one member as a JSON value, by the member's type.
void write_value(std::string& out, const std::optional<std::string>& member) {
  if (member) {
    append_json_string(out, *member);
  } else {
    out += "null";
  }
}
void write_value(std::string& out, const std::vector<std::string>& member) {
  out.push_back('[');
  for (std::size_t i = 0; i < member.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, member[i]);
  }
  out.push_back(']');
}
void write_value(std::string& out, double member) {
  append_json_double(out, member);
}
void write_value(std::string& out, std::int64_t member) {
  append_json_int(out, member);
}
void write_value(std::string& out, const std::string& member) {
  append_json_string(out, member);
}

// Reads the value of field `index` into `settings`, by the field table.
Status read_field(std::size_t index, const json& value, AppSettings& settings) {
  Status read = Done{};
  std::size_t i = 0;
  std::apply(
      [&](const auto&... fields) {
        (void)((i++ == index ? (read = read_value(value, settings.*fields.member), true) : false) ||
               ...);
      },
      AppSettings::fields());
  return read;
}

constexpr std::string_view kExpectedRecord = "struct AppSettings";

bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_whitespace(std::string_view text, std::size_t offset) {
  while (offset < text.size() && is_json_whitespace(text[offset])) ++offset;
  return offset;
}

// " at line {} column {}" for the byte at `offset` (or the end of the text), both from 1.
std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

// A character iterator that counts how many characters the parser has taken from the text, so
// that the reader knows where each token ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

// Receives the parser's events for the stored text and reads them into the record. The value of
// each field is gathered into a JSON value and read by read_field, like the argument forms.
class StoredTextReader {
 public:
  StoredTextReader(std::string_view text, const std::size_t& taken) : text_(text), taken_(taken) {}

  Result<AppSettings> finish(bool parsed) {
    if (error_) return Failure{*error_};
    if (!parsed || depth_ != 0 || top_ == Top::none) {
      // The parser stops only through an event above; kept as a safeguard.
      return Failure{"EOF while parsing a value" + position_text(text_, text_.size())};
    }
    const std::size_t rest = skip_whitespace(text_, taken_);
    if (rest < text_.size()) return Failure{"trailing characters" + position_text(text_, rest)};
    return std::move(settings_);
  }

  bool null() { return scalar(json(nullptr), false); }
  bool boolean(bool value) { return scalar(json(value), false); }
  bool number_integer(json::number_integer_t value) { return scalar(json(value), true); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value), true); }
  bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
    return scalar(json(value), true);
  }
  bool string(json::string_t& value) { return scalar(json(std::move(value)), false); }
  bool binary(json::binary_t& /*value*/) {
    // Binary values exist only in binary formats, never in JSON text.
    return fail("unexpected binary value", token_end(false));
  }

  bool start_object(std::size_t /*size*/) { return open(json::object(), Top::object); }
  bool start_array(std::size_t /*size*/) { return open(json::array(), Top::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& key) {
    if (depth_ > 1) {
      pending_key_ = std::move(key);
      return true;
    }
    // A member of the record: the parser has just taken the key's closing quotation mark.
    field_ = app_settings_field_index(key);
    if (field_ && seen_.test(*field_)) {
      return fail("duplicate field `" + key + "`", taken_ - 1);
    }
    if (field_) seen_.set(*field_);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    const std::size_t offset = position == 0 ? 0 : position - 1;
    // A number too large for a 64-bit float: the same words as the value readers use.
    if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error) != nullptr) {
      return fail("number out of range", offset);
    }
    // The parser's text reads "[json.exception.parse_error.N] parse error at line L, column C:
    // {description}"; the description is kept and the position given in this reader's form.
    std::string description = error.what();
    const auto tag_end = description.find("] ");
    if (tag_end != std::string::npos) description.erase(0, tag_end + 2);
    if (description.starts_with("parse error")) {
      const auto colon = description.find(": ");
      if (colon != std::string::npos) description.erase(0, colon + 2);
    }
    // The echo of the token read last may hold any bytes of the text (broken UTF-8 included);
    // the position says where the problem is.
    const auto echo = description.find("; last read: '");
    if (echo != std::string::npos) {
      const auto expected = description.rfind("'; expected ");
      description.erase(echo, expected == std::string::npos || expected < echo
                                  ? std::string::npos
                                  : expected + 1 - echo);
    }
    return fail(std::move(description), offset);
  }

 private:
  enum class Top { none, object, array };

  bool fail(std::string description, std::size_t offset) {
    error_ = std::move(description) + position_text(text_, offset);
    return false;
  }

  // Offset of the last character of the token just taken. A number, whose last character is
  // always a digit, ends only when the parser has looked at the character after it, which it has
  // then taken as well.
  std::size_t token_end(bool number) const {
    if (taken_ == 0) return 0;
    std::size_t end = taken_ - 1;
    if (number && end > 0 && (text_[end] < '0' || text_[end] > '9')) --end;
    return end;
  }

  // Called when a value begins directly inside the record. Chooses the field it belongs to
  // (nothing for a skipped member) or fails for a positional element beyond the last field.
  bool begin_member() {
    if (top_ == Top::object) return true;
    if (elements_ == kFieldCount) {
      std::size_t start = skip_whitespace(text_, after_element_);
      if (start < text_.size() && text_[start] == ',') start = skip_whitespace(text_, start + 1);
      return fail("trailing characters", start);
    }
    field_ = elements_++;
    return true;
  }

  // A value directly inside the record is complete; `end` is the offset of its last character.
  bool end_member(const json& value, std::size_t end) {
    after_element_ = end + 1;
    if (!field_) return true;
    const Status read = read_field(*field_, value, settings_);
    if (!read) return fail(read.error(), end);
    return true;
  }

  bool scalar(json value, bool number) {
    if (depth_ == 0) {
      return fail(invalid_json_type_text(value, kExpectedRecord), token_end(number));
    }
    if (depth_ == 1) {
      if (!begin_member()) return false;
      return end_member(value, token_end(number));
    }
    add(std::move(value));
    return true;
  }

  bool open(json empty, Top kind) {
    if (depth_ == 0) {
      top_ = kind;
    } else if (depth_ == 1) {
      if (!begin_member()) return false;
      open_values_.clear();
      if (field_) {
        value_ = std::move(empty);
        open_values_.push_back(&value_);
      }
    } else {
      json* added = add(std::move(empty));
      if (added != nullptr) open_values_.push_back(added);
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 0) return true;
    if (!open_values_.empty()) open_values_.pop_back();
    if (depth_ == 1) {
      const bool read = end_member(value_, taken_ - 1);
      value_ = nullptr;
      return read;
    }
    return true;
  }

  // Adds a value to the innermost open array or object of the value being gathered; gives the
  // added value, or null while a skipped member is being passed over.
  json* add(json value) {
    if (open_values_.empty()) return nullptr;
    json& parent = *open_values_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  std::string_view text_;
  const std::size_t& taken_;
  AppSettings settings_ = default_app_settings();
  std::optional<std::string> error_;
  Top top_ = Top::none;
  std::size_t depth_ = 0;
  std::bitset<kFieldCount> seen_;
  std::size_t elements_ = 0;
  std::size_t after_element_ = 0;
  std::optional<std::size_t> field_;
  json value_;
  std::vector<json*> open_values_;
  std::string pending_key_;
};

}  // namespace

AppSettings default_app_settings() {
  return AppSettings{};
}

std::optional<std::size_t> app_settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kAppSettingsKeys[i] == key) return i;
  }
  return std::nullopt;
}

void serialize_app_settings(std::string& out, const AppSettings& settings) {
  JsonObjectWriter writer(out);
  std::apply(
      [&](const auto&... fields) {
        (writer.value(fields.key, [&](std::string& o) { write_value(o, settings.*fields.member); }),
         ...);
      },
      AppSettings::fields());
}

Result<AppSettings> parse_app_settings(std::string_view text) {
  std::size_t taken = 0;
  StoredTextReader reader(text, taken);
  const bool parsed = json::sax_parse(CountingIterator(text.data(), &taken),
                                      CountingIterator(text.data() + text.size(), &taken), &reader,
                                      json::input_format_t::json, /*strict=*/false);
  return reader.finish(parsed);
}

Result<AppSettings> read_app_settings_object(const json& object) {
  if (!object.is_object()) return Failure{invalid_json_type_text(object, kExpectedRecord)};
  AppSettings settings = default_app_settings();
  for (const auto& [key, value] : object.items()) {
    const auto field = app_settings_field_index(key);
    if (!field) continue;
    const Status read = read_field(*field, value, settings);
    if (!read) return Failure{read.error()};
  }
  return settings;
}

Result<AppSettings> read_app_settings_array(const json& array) {
  if (!array.is_array()) return Failure{invalid_json_type_text(array, kExpectedRecord)};
  AppSettings settings = default_app_settings();
  const std::size_t count = array.size();
  for (std::size_t i = 0; i < std::min(count, kFieldCount); ++i) {
    const Status read = read_field(i, array[i], settings);
    if (!read) return Failure{read.error()};
  }
  if (count > kFieldCount) {
    return Failure{"invalid length " + std::to_string(count) +
                   ", expected fewer elements in array"};
  }
  return settings;
}

Result<AppSettings> save_app_settings(const DbPool& pool, const AppSettings& settings) {
  // The writer would put null for such a float, and the stored text would no longer read.
  if (!std::isfinite(settings.temperature) || !std::isfinite(settings.top_p)) {
    return Failure{"Failed to serialize settings: float is not finite"};
  }
  std::string text;
  text.reserve(128);
  serialize_app_settings(text, settings);
  auto saved = pool.execute(
      "INSERT INTO app_settings (key, value, updated_at)\n"
      "         VALUES ('app_settings', ?, CURRENT_TIMESTAMP)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = "
      "CURRENT_TIMESTAMP",
      {SqlValue(std::move(text))});
  if (!saved) return failure_with("Failed to save settings", saved.error());
  return settings;
}

Result<AppSettings> get_app_settings(const DbPool& pool) {
  auto row = pool.fetch_optional("SELECT value FROM app_settings WHERE key = 'app_settings'");
  if (!row) return failure_with("Failed to load app settings", row.error());
  if (!row.value()) return save_app_settings(pool, default_app_settings());
  auto text = row.value()->text("value");
  if (!text) return failure_with("Failed to load app settings", text.error());
  auto settings = parse_app_settings(text.value());
  if (!settings) return failure_with("Invalid settings payload", settings.error());
  return settings;
}

Result<AppSettings> update_app_settings(const DbPool& pool, const AppSettings& settings) {
  return save_app_settings(pool, settings);
}

}  // namespace corvix::store
