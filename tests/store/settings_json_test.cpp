#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "store/settings.h"
#include "common/json_read.h"

namespace corvix::store {
namespace {

using nlohmann::json;
using ::testing::EndsWith;

constexpr std::string_view kDefaultText =
    R"({"modelsDirectory":null,"lastModelPath":null,"recentModelPaths":[],"temperature":0.7,)"
    R"("topP":0.95,"maxTokens":1024,"contextSize":4096,"gpuLayers":99,"threads":8,)"
    R"("responseMode":"fast"})";

std::string serialized(const AppSettings& settings) {
  std::string out;
  serialize_app_settings(out, settings);
  return out;
}

AppSettings unusual_settings() {
  AppSettings s;
  s.models_directory = "/home/ana/modelos \"GGUF\"\\ñ";
  s.last_model_path = "/m/a\n\tb.gguf";
  s.recent_model_paths = {"/m/a\n\tb.gguf", "", "\x01"};
  s.temperature = 0.1 + 0.2;
  s.top_p = 5e-324;
  s.max_tokens = std::numeric_limits<std::int64_t>::min();
  s.context_size = std::numeric_limits<std::int64_t>::max();
  s.gpu_layers = -1;
  s.threads = 0;
  s.response_mode = "cualquier texto";
  return s;
}

TEST(AppSettingsWriter, DefaultsGiveTheExactText) {
  EXPECT_EQ(serialized(default_app_settings()), kDefaultText);
}

TEST(AppSettingsWriter, FloatsKeepAFractionAndTextsAreEscaped) {
  AppSettings s;
  s.temperature = 1.0;
  s.top_p = 1e300;
  s.last_model_path = "a\"b\\c\n";
  s.recent_model_paths = {"x", "y"};
  const std::string text = serialized(s);
  EXPECT_THAT(text, ::testing::HasSubstr(R"("lastModelPath":"a\"b\\c\n")"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("recentModelPaths":["x","y"])"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("temperature":1.0,"topP":1e+300,)"));
}

TEST(AppSettingsWriter, AppendsToTheGivenText) {
  std::string out = "prefix:";
  serialize_app_settings(out, default_app_settings());
  EXPECT_EQ(out, "prefix:" + std::string(kDefaultText));
}

TEST(AppSettingsReaders, EveryFormReadsBackWhatWasWritten) {
  const AppSettings s = unusual_settings();
  const std::string text = serialized(s);

  auto stored = parse_app_settings(text);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored.value(), s);

  auto object = read_app_settings_object(json::parse(text));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object.value(), s);

  // json::parse sorts the keys; the positional form is built in field order.
  const json parsed = json::parse(text);
  json array = json::array();
  for (auto key : kAppSettingsKeys) array.push_back(parsed.at(std::string(key)));
  auto positional = read_app_settings_array(array);
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional.value(), s);

  auto from_array_text = parse_app_settings(array.dump());
  ASSERT_TRUE(from_array_text.ok()) << from_array_text.error();
  EXPECT_EQ(from_array_text.value(), s);
}

TEST(AppSettingsReaders, FieldIndexIsExactAndCaseSensitive) {
  for (std::size_t i = 0; i < kAppSettingsKeys.size(); ++i) {
    EXPECT_EQ(app_settings_field_index(kAppSettingsKeys[i]), i);
  }
  EXPECT_EQ(app_settings_field_index("topp"), std::nullopt);
  EXPECT_EQ(app_settings_field_index("topP "), std::nullopt);
  EXPECT_EQ(app_settings_field_index(""), std::nullopt);
}

// Stored texts that read: the fields that differ from the defaults.
struct ReadCase {
  std::string name;
  std::string text;
  AppSettings expected;
};

AppSettings with(void (*change)(AppSettings&)) {
  AppSettings s = default_app_settings();
  change(s);
  return s;
}

TEST(ParseAppSettings, ReadsAcceptedTexts) {
  const ReadCase cases[] = {
      {"empty object", "{}", default_app_settings()},
      {"empty array with whitespace", " \t\r\n[ ]\n ", default_app_settings()},
      {"integer temperature", R"({"temperature":1})",
       with([](AppSettings& s) { s.temperature = 1.0; })},
      {"null texts", R"({"lastModelPath":null,"modelsDirectory":null})", default_app_settings()},
      {"unknown keys skipped whatever they hold",
       R"({"extra":{"a":[1,{"b":null}],"topP":"x"},"threads":0,"TopP":[],"x":1.5e3})",
       with([](AppSettings& s) { s.threads = 0; })},
      {"short array", R"([null,"/m/a.gguf",["/m/a.gguf","/m/b.gguf"]])", with([](AppSettings& s) {
         s.last_model_path = "/m/a.gguf";
         s.recent_model_paths = {"/m/a.gguf", "/m/b.gguf"};
       })},
      {"any text, negative and large values",
       R"({"responseMode":"lento","gpuLayers":-5,"maxTokens":9223372036854775807,"topP":-0.0})",
       with([](AppSettings& s) {
         s.response_mode = "lento";
         s.gpu_layers = -5;
         s.max_tokens = std::numeric_limits<std::int64_t>::max();
         s.top_p = -0.0;
       })},
  };
  for (const auto& c : cases) {
    auto read = parse_app_settings(c.text);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_EQ(read.value(), c.expected) << c.name;
  }
}

struct FailCase {
  std::string text;
  std::string error;
};

TEST(ParseAppSettings, FailuresNameTheProblemAndItsPosition) {
  const FailCase cases[] = {
      // The second topP's closing quotation mark is on line 2, column 7.
      {"{\"topP\":0.9,\n \"topP\":0.8}", "duplicate field `topP` at line 2 column 7"},
      {R"([null,null,[],0.7,0.95,1024,4096,99,8,"fast", "extra"])",
       "trailing characters at line 1 column 47"},
      {R"([null,null,[],0.7,0.95,1024,4096,99,8,"fast",{}])",
       "trailing characters at line 1 column 46"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {R"("text")",
       R"(invalid type: string "text", expected struct AppSettings at line 1 column 6)"},
      {"\n 42 ", "invalid type: integer `42`, expected struct AppSettings at line 2 column 3"},
      {"null", "invalid type: null, expected struct AppSettings at line 1 column 4"},
      {R"({"maxTokens":1024.0})",
       "invalid type: floating point `1024.0`, expected i64 at line 1 column 19"},
      {R"({"threads":1e3})",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 14"},
      {R"({"maxTokens":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 32"},
      {R"({"recentModelPaths":null})",
       "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"recentModelPaths":["a",5]})",
       "invalid type: integer `5`, expected a string at line 1 column 27"},
      {R"({"responseMode":5})", "invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"({"temperature":"0.7"})",
       R"(invalid type: string "0.7", expected f64 at line 1 column 20)"},
      {R"({"topP":true})", "invalid type: boolean `true`, expected f64 at line 1 column 12"},
      {R"({"lastModelPath":{}})", "invalid type: map, expected a string at line 1 column 19"},
      {R"([null,null,[],"hot"])",
       R"(invalid type: string "hot", expected f64 at line 1 column 19)"},
      {R"({"temperature":1e400})", "number out of range at line 1 column 20"},
  };
  for (const auto& c : cases) {
    auto read = parse_app_settings(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(ParseAppSettings, SyntaxErrorsCarryThePositionToo) {
  const std::string texts[] = {"",    "  \n ",   R"({"topP":0.9,})", "{/* c */}", R"({"topP":0.9)",
                               "[1,", "{'a':1}", "\"\xff\""};
  for (const auto& text : texts) {
    auto read = parse_app_settings(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_THAT(read.error(), ::testing::MatchesRegex(".+ at line [0-9]+ column [0-9]+")) << text;
    EXPECT_THAT(read.error(), ::testing::Not(::testing::HasSubstr("json.exception"))) << text;
    EXPECT_EQ(read.error().find('\xff'), std::string::npos) << "broken UTF-8 echoed";
  }
  EXPECT_THAT(parse_app_settings("").error(), EndsWith(" at line 1 column 1"));
  EXPECT_THAT(parse_app_settings("  \n ").error(), EndsWith(" at line 2 column 2"));
}

TEST(ParseAppSettings, DeepNestingInASkippedMemberIsHarmless) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto read = parse_app_settings(R"({"extra":)" + deep + R"(,"threads":3})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().threads, 3);
  EXPECT_FALSE(parse_app_settings(R"({"recentModelPaths":)" + deep + "}").ok());
}

TEST(ReadAppSettingsArguments, ObjectForm) {
  auto only_temperature = read_app_settings_object(json::parse(R"({"temperature":0.5,"x":[]})"));
  ASSERT_TRUE(only_temperature.ok()) << only_temperature.error();
  EXPECT_EQ(only_temperature.value(), with([](AppSettings& s) { s.temperature = 0.5; }));

  const FailCase cases[] = {
      {R"({"maxTokens":1024.0})", "invalid type: floating point `1024.0`, expected i64"},
      {R"({"threads":"8"})", R"(invalid type: string "8", expected i64)"},
      {R"({"recentModelPaths":null})", "invalid type: null, expected a sequence"},
      {R"("x")", R"(invalid type: string "x", expected struct AppSettings)"},
      {"5", "invalid type: integer `5`, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto read = read_app_settings_object(json::parse(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(ReadAppSettingsArguments, ArrayForm) {
  auto three = read_app_settings_array(json::parse(R"(["/m",null,["/m/a.gguf"]])"));
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(three.value(), with([](AppSettings& s) {
              s.models_directory = "/m";
              s.recent_model_paths = {"/m/a.gguf"};
            }));

  const FailCase cases[] = {
      {R"([null,null,[],0.7,0.95,1024,4096,99,8,"fast","extra"])",
       "invalid length 11, expected fewer elements in array"},
      // The elements are read before the length is judged.
      {R"([null,null,[],0.7,0.95,1024.5,4096,99,8,"fast","extra"])",
       "invalid type: floating point `1024.5`, expected i64"},
      {R"([null,null,[],0.7,0.95,1024,4096,99,8,null])", "invalid type: null, expected a string"},
      {R"({"a":1})", "invalid type: map, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    auto read = read_app_settings_array(json::parse(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(JsonValueReaders, IntegerRanges) {
  struct Case {
    std::string text;
    std::string u16;
    std::string u32;
    std::string i64;
  };
  const std::string ok;
  const Case cases[] = {
      {"0", ok, ok, ok},
      {"65535", ok, ok, ok},
      {"65536", "invalid value: integer `65536`, expected u16", ok, ok},
      {"70000", "invalid value: integer `70000`, expected u16", ok, ok},
      {"4294967295", "invalid value: integer `4294967295`, expected u16", ok, ok},
      {"4294967296", "invalid value: integer `4294967296`, expected u16",
       "invalid value: integer `4294967296`, expected u32", ok},
      {"-1", "invalid value: integer `-1`, expected u16",
       "invalid value: integer `-1`, expected u32", ok},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u16",
       "invalid value: integer `-9223372036854775808`, expected u32", ok},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u16",
       "invalid value: integer `18446744073709551615`, expected u32",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"8080.0", "invalid type: floating point `8080.0`, expected u16",
       "invalid type: floating point `8080.0`, expected u32",
       "invalid type: floating point `8080.0`, expected i64"},
      {"\"8080\"", R"(invalid type: string "8080", expected u16)",
       R"(invalid type: string "8080", expected u32)",
       R"(invalid type: string "8080", expected i64)"},
  };
  const auto error_of = [](const auto& result) {
    return result.ok() ? std::string() : result.error();
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.text);
    EXPECT_EQ(error_of(read_json_u16(value)), c.u16) << c.text;
    EXPECT_EQ(error_of(read_json_u32(value)), c.u32) << c.text;
    EXPECT_EQ(error_of(read_json_i64(value)), c.i64) << c.text;
  }
  EXPECT_EQ(read_json_u16(json::parse("65535")).value(), 65535);
  EXPECT_EQ(read_json_u32(json::parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(read_json_i64(json::parse("-9223372036854775808")).value(),
            std::numeric_limits<std::int64_t>::min());
}

TEST(JsonValueReaders, FloatsAndTexts) {
  EXPECT_EQ(read_json_f64(json(7)).value(), 7.0);
  EXPECT_EQ(read_json_f64(json(std::numeric_limits<double>::infinity())).error(),
            "number out of range");
  EXPECT_EQ(read_json_f64(json(nullptr)).error(), "invalid type: null, expected f64");
  EXPECT_EQ(read_json_optional_string(json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(read_json_optional_string(json(false)).error(),
            "invalid type: boolean `false`, expected a string");
  EXPECT_EQ(read_json_string_list(json::object()).error(),
            "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace corvix::store
