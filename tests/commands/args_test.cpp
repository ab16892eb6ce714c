#include "commands/args.h"

#include <gtest/gtest.h>

namespace corvix::commands {
namespace {

using nlohmann::json;

struct Case {
  const char* kind;
  const char* value;     // JSON text
  const char* expected;  // the decoded value as text, or what follows "invalid args `v` ...: "
};

/// Decodes {"v": value} as `kind` for the command "cmd".
std::string decode(std::string_view kind, const char* value) {
  const std::optional<json> args = json{{"v", json::parse(value)}, {"w", 1}};
  const ArgReader reader("cmd", args);
  auto show = [](auto result) -> std::string {
    if (!result) {
      const std::string prefix = "invalid args `v` for command `cmd`: ";
      const std::string& text = result.error();
      return text.starts_with(prefix) ? text.substr(prefix.size()) : "unwrapped: " + text;
    }
    using T = std::decay_t<decltype(result.value())>;
    if constexpr (std::is_same_v<T, std::string>) {
      return result.value();
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return result.value() ? *result.value() : "<none>";
    } else {
      return std::to_string(result.value());
    }
  };
  if (kind == "id") return show(reader.id("v"));
  if (kind == "u16") return show(reader.u16("v"));
  if (kind == "u32") return show(reader.u32("v"));
  if (kind == "text") return show(reader.text("v"));
  return show(reader.optional_text("v"));
}

TEST(ArgReader, EachKindAcceptsItsRangeAndDescribesMismatches) {
  const Case cases[] = {
      {"id", "5", "5"},
      {"id", "-1", "-1"},
      {"id", "9223372036854775807", "9223372036854775807"},
      {"id", "-9223372036854775808", "-9223372036854775808"},
      {"id", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"id", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"id", "\"5\"", "invalid type: string \"5\", expected i64"},
      {"id", "5.5", "invalid type: floating point `5.5`, expected i64"},
      {"id", "5.0", "invalid type: floating point `5.0`, expected i64"},
      {"id", "true", "invalid type: boolean `true`, expected i64"},
      {"id", "null", "invalid type: null, expected i64"},
      {"id", "[1]", "invalid type: sequence, expected i64"},
      {"id", "{\"a\":1}", "invalid type: map, expected i64"},
      {"u16", "0", "0"},
      {"u16", "65535", "65535"},
      {"u16", "65536", "invalid value: integer `65536`, expected u16"},
      {"u16", "-1", "invalid value: integer `-1`, expected u16"},
      {"u32", "0", "0"},
      {"u32", "4294967295", "4294967295"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u32", "-1", "invalid value: integer `-1`, expected u32"},
      {"u32", "\"8\"", "invalid type: string \"8\", expected u32"},
      {"text", "\"  a\\n\"", "  a\n"},
      {"text", "\"\"", ""},
      {"text", "null", "invalid type: null, expected a string"},
      {"text", "5", "invalid type: integer `5`, expected a string"},
      {"optional", "null", "<none>"},
      {"optional", "\"t\"", "t"},
      {"optional", "5", "invalid type: integer `5`, expected a string"},
      {"optional", "false", "invalid type: boolean `false`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.value);
    EXPECT_EQ(decode(c.kind, c.value), c.expected);
  }
}

TEST(ArgReader, WrapsMissingKeysBytesPayloadsAndMismatches) {
  const std::optional<json> args = json{{"title", 5}, {"projectId", -1}, {"extra", {1, 2}}};
  const ArgReader reader("rename_chat", args);
  EXPECT_EQ(reader.id("projectId").value(), -1);
  EXPECT_EQ(reader.text("name").error(),
            "invalid args `name` for command `rename_chat`: command rename_chat missing required "
            "key name");
  EXPECT_EQ(reader.text("title").error(),
            "invalid args `title` for command `rename_chat`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_FALSE(reader.optional_text("missing").value().has_value());

  const std::optional<json> bytes;
  const ArgReader raw("create_chat", bytes);
  const std::string expected =
      "invalid args `title` for command `create_chat`: command create_chat expected a value for "
      "key title but the IPC call used a bytes payload";
  EXPECT_EQ(raw.text("title").error(), expected);
  EXPECT_EQ(raw.optional_text("title").error(), expected);
}

TEST(ArgReader, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  for (const char* text : {"[\"name\"]", "\"name\"", "null", "7"}) {
    const std::optional<json> args = json::parse(text);
    const ArgReader reader("greet", args);
    EXPECT_EQ(reader.text("name").error(),
              "invalid args `name` for command `greet`: command greet missing required key name");
    EXPECT_FALSE(reader.optional_text("name").value().has_value());
  }
}

}  // namespace
}  // namespace corvix::commands
