#include "store/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "store/database.h"
#include "test_support.h"

namespace corvix::store {
namespace {

using testing::run_sql;
using ::testing::StartsWith;
using testing::TempDir;

constexpr std::string_view kDefaultText =
    R"({"modelsDirectory":null,"lastModelPath":null,"recentModelPaths":[],"temperature":0.7,)"
    R"("topP":0.95,"maxTokens":1024,"contextSize":4096,"gpuLayers":99,"threads":8,)"
    R"("responseMode":"fast"})";

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = init_db(dir_.path());
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_.emplace(std::move(pool).value());
    file_ = dir_.path() / kDatabaseFileName;
  }

  // The settings row as stored: value and updated_at, or nothing when there is no row.
  std::optional<std::pair<std::string, std::string>> stored_row() const {
    auto row = pool_->fetch_optional(
        "SELECT value, updated_at FROM app_settings WHERE key = 'app_settings'");
    EXPECT_TRUE(row.ok()) << row.error();
    if (!row.ok() || !row.value()) return std::nullopt;
    return std::pair{row.value()->text("value").value(), row.value()->text("updated_at").value()};
  }

  void store_text(const std::string& text) const {
    ASSERT_TRUE(pool_
                    ->execute("INSERT OR REPLACE INTO app_settings (key, value, updated_at) "
                              "VALUES ('app_settings', ?, '2000-01-01 00:00:00')",
                              {text})
                    .ok());
  }

  TempDir dir_;
  std::filesystem::path file_;
  std::optional<DbPool> pool_;
};

TEST_F(SettingsStoreTest, FirstReadStoresTheDefaultsAndLaterReadsWriteNothing) {
  EXPECT_EQ(stored_row(), std::nullopt);
  auto first = get_app_settings(*pool_);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), default_app_settings());
  ASSERT_TRUE(stored_row().has_value());
  EXPECT_EQ(stored_row()->first, kDefaultText);

  store_text(std::string(kDefaultText));
  auto second = get_app_settings(*pool_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), default_app_settings());
  EXPECT_EQ(stored_row()->second, "2000-01-01 00:00:00") << "a plain read rewrote the row";
}

TEST_F(SettingsStoreTest, UpdateReplacesTheWholeRecord) {
  AppSettings full;
  full.models_directory = "/home/ana/modelos";
  full.last_model_path = "/home/ana/modelos/qwen \"7b\".gguf";
  full.recent_model_paths = {"/home/ana/modelos/qwen \"7b\".gguf", "/m/b.gguf"};
  full.temperature = 1.0;
  full.top_p = 0.1 + 0.2;
  full.max_tokens = -3;
  full.context_size = std::numeric_limits<std::int64_t>::max();
  full.gpu_layers = 0;
  full.threads = 0;
  full.response_mode = "reasoning";
  auto updated = update_app_settings(*pool_, full);
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated.value(), full);
  auto read = get_app_settings(*pool_);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), full);
  EXPECT_THAT(stored_row()->first, ::testing::HasSubstr(R"("temperature":1.0,)"));

  // Keys the page leaves out take their defaults, not the values stored before.
  auto partial = read_app_settings_object(nlohmann::json::parse(R"({"temperature":0.5})"));
  ASSERT_TRUE(partial.ok()) << partial.error();
  ASSERT_TRUE(update_app_settings(*pool_, partial.value()).ok());
  AppSettings expected = default_app_settings();
  expected.temperature = 0.5;
  EXPECT_EQ(get_app_settings(*pool_).value(), expected);
}

TEST_F(SettingsStoreTest, StoredTextsThatReadAndThatDoNot) {
  struct Case {
    std::string stored;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"topP":0.9,"maxTokens":1,"topP":0.8})",
       "Invalid settings payload: duplicate field `topP` at line 1 column 32"},
      {R"({"maxTokens":1024.0})",
       "Invalid settings payload: invalid type: floating point `1024.0`, expected i64 at line 1 "
       "column 19"},
      {R"({"recentModelPaths":null})",
       "Invalid settings payload: invalid type: null, expected a sequence at line 1 column 24"},
      {"[]x", "Invalid settings payload: trailing characters at line 1 column 3"},
      {"5",
       "Invalid settings payload: invalid type: integer `5`, expected struct AppSettings at "
       "line 1 column 1"},
      {R"({"temperature":1,"lastModelPath":null,"extra":[1]})", ""},
  };
  for (const auto& c : cases) {
    store_text(c.stored);
    auto read = get_app_settings(*pool_);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << c.stored << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.stored;
      EXPECT_EQ(read.error(), c.error);
    }
    EXPECT_EQ(stored_row(), std::pair(c.stored, std::string("2000-01-01 00:00:00")))
        << "a read changed the stored text";
  }
  // The last text read; the next save drops the key the reader skipped.
  ASSERT_TRUE(update_app_settings(*pool_, get_app_settings(*pool_).value()).ok());
  EXPECT_EQ(stored_row()->first,
            R"({"modelsDirectory":null,"lastModelPath":null,"recentModelPaths":[],)"
            R"("temperature":1.0,"topP":0.95,"maxTokens":1024,"contextSize":4096,"gpuLayers":99,)"
            R"("threads":8,"responseMode":"fast"})");
}

TEST_F(SettingsStoreTest, DatabaseFailuresCarryTheirPrefix) {
  ASSERT_EQ(run_sql(file_,
                    "CREATE TRIGGER no_settings BEFORE INSERT ON app_settings "
                    "BEGIN SELECT RAISE(ABORT, 'read only'); END;"),
            SQLITE_OK);
  auto first = get_app_settings(*pool_);
  ASSERT_FALSE(first.ok());
  EXPECT_THAT(first.error(), StartsWith("Failed to save settings: error returned from database: "));
  EXPECT_THAT(first.error(), ::testing::HasSubstr("read only"));

  AppSettings not_finite;
  not_finite.top_p = std::nan("");
  EXPECT_EQ(update_app_settings(*pool_, not_finite).error(),
            "Failed to serialize settings: float is not finite");

  ASSERT_EQ(run_sql(file_, "DROP TABLE app_settings;"), SQLITE_OK);
  auto missing = get_app_settings(*pool_);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(),
              StartsWith("Failed to load app settings: error returned from database: "));
  EXPECT_THAT(missing.error(), ::testing::HasSubstr("no such table: app_settings"));
}

}  // namespace
}  // namespace corvix::store
