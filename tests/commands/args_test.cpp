#include "commands/args.h"

#include <gtest/gtest.h>

namespace corvix::commands {
namespace {

using nlohmann::json;

struct Case {
  const char* kind;
  const char* value;     // JSON text
  const char* expected;  // the decoded value as text, or the failure
  bool ok;
};

std::string decode(std::string_view kind, const json& value) {
  auto show = [](auto result) -> std::string {
    if (!result) return result.error();
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, std::string>) {
      return result.value();
    } else if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>,
                                        std::optional<std::string>>) {
      return result.value() ? *result.value() : "<none>";
    } else {
      return std::to_string(result.value());
    }
  };
  if (kind == "id") return show(read_i64(value));
  if (kind == "u16") return show(read_u16(value));
  if (kind == "u32") return show(read_u32(value));
  if (kind == "text") return show(read_string(value));
  return show(read_optional_string(value));
}

TEST(ReadArgumentKind, AcceptsItsRangeAndDescribesMismatches) {
  const Case cases[] = {
      {"id", "5", "5", true},
      {"id", "-1", "-1", true},
      {"id", "9223372036854775807", "9223372036854775807", true},
      {"id", "-9223372036854775808", "-9223372036854775808", true},
      {"id", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
       false},
      {"id", "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64",
       false},
      {"id", "\"5\"", "invalid type: string \"5\", expected i64", false},
      {"id", "5.5", "invalid type: floating point `5.5`, expected i64", false},
      {"id", "5.0", "invalid type: floating point `5.0`, expected i64", false},
      {"id", "1e3", "invalid type: floating point `1000.0`, expected i64", false},
      {"id", "1e300", "invalid type: floating point `1e300`, expected i64", false},
      {"id", "true", "invalid type: boolean `true`, expected i64", false},
      {"id", "null", "invalid type: null, expected i64", false},
      {"id", "[1]", "invalid type: sequence, expected i64", false},
      {"id", "{\"a\":1}", "invalid type: map, expected i64", false},
      {"u16", "0", "0", true},
      {"u16", "65535", "65535", true},
      {"u16", "65536", "invalid value: integer `65536`, expected u16", false},
      {"u16", "-1", "invalid value: integer `-1`, expected u16", false},
      {"u32", "0", "0", true},
      {"u32", "4294967295", "4294967295", true},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32", false},
      {"u32", "-1", "invalid value: integer `-1`, expected u32", false},
      {"u32", "\"8\"", "invalid type: string \"8\", expected u32", false},
      {"text", "\"  a\\n\"", "  a\n", true},
      {"text", "\"\"", "", true},
      {"text", "null", "invalid type: null, expected a string", false},
      {"text", "5", "invalid type: integer `5`, expected a string", false},
      {"text", "\"\\\"q\\\"\"", "\"q\"", true},
      {"optional", "null", "<none>", true},
      {"optional", "\"t\"", "t", true},
      {"optional", "5", "invalid type: integer `5`, expected a string", false},
      {"optional", "false", "invalid type: boolean `false`, expected a string", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.value);
    EXPECT_EQ(decode(c.kind, json::parse(c.value)), c.expected);
  }
}

TEST(DescribeJsonValue, QuotesStringsAsJson) {
  EXPECT_EQ(describe_json_value(json("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(invalid_type(json::array(), "struct AppSettings"),
            "invalid type: sequence, expected struct AppSettings");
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
