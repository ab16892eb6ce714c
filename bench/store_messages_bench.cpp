// Latency of appending a message and of listing a project's chats on a workspace that already
// holds 10,000 messages spread over 100 chats.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "store/chats.h"
#include "store/database.h"
#include "store/messages.h"
#include "store/projects.h"

namespace corvix::store {
namespace {

constexpr int kChats = 100;
constexpr int kMessages = 10'000;

/// A workspace in a temporary folder, filled once and removed at the end of the run.
class FilledWorkspace {
 public:
  FilledWorkspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    pool_.emplace(must(init_db(folder_)));
    project_id_ = must(create_project(*pool_, "Banco de pruebas")).id;
    first_chat_id_ = must(create_chat(*pool_, project_id_, std::nullopt)).id;
    for (int i = 1; i < kChats; ++i)
      must(create_chat(*pool_, project_id_, "Chat " + std::to_string(i)));
    // One statement writes all the messages, alternating roles, spread evenly over the chats.
    must(pool_->execute(
        "INSERT INTO messages (chat_id, role, content)\n"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)\n"
        "SELECT ? + i % ?, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,\n"
        "       'Mensaje numero ' || i || ' con algo de texto para que pese como uno real.'\n"
        "FROM n",
        {std::int64_t{kMessages}, first_chat_id_, std::int64_t{kChats}}));
    // Appends go to a chat of another project, so the listings keep measuring the same rows.
    const std::int64_t other_project = must(create_project(*pool_, "Escritura")).id;
    append_chat_id_ = must(create_chat(*pool_, other_project, std::nullopt)).id;
  }
  ~FilledWorkspace() {
    pool_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const DbPool& pool() const { return *pool_; }
  std::int64_t project_id() const { return project_id_; }
  /// A chat of the filled project holding kMessages / kChats messages.
  std::int64_t chat_id() const { return first_chat_id_; }
  std::int64_t append_chat_id() const { return append_chat_id_; }

 private:
  template <class T>
  static T must(Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(result).value();
  }

  std::filesystem::path folder_;
  std::optional<DbPool> pool_;
  std::int64_t project_id_ = 0;
  std::int64_t first_chat_id_ = 0;
  std::int64_t append_chat_id_ = 0;
};

FilledWorkspace& workspace() {
  static FilledWorkspace filled;
  return filled;
}

void BM_AppendMessage(benchmark::State& state) {
  FilledWorkspace& w = workspace();
  const std::string content(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    auto message = append_message(w.pool(), w.append_chat_id(), "user", content);
    if (!message) {
      state.SkipWithError(message.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(message.value().id);
  }
}
BENCHMARK(BM_AppendMessage)->Arg(64)->Arg(16 * 1024)->Unit(benchmark::kMicrosecond);

void BM_ListChats(benchmark::State& state) {
  FilledWorkspace& w = workspace();
  for (auto _ : state) {
    auto chats = list_chats(w.pool(), w.project_id());
    if (!chats) {
      state.SkipWithError(chats.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(chats.value().size());
  }
}
BENCHMARK(BM_ListChats)->Unit(benchmark::kMicrosecond);

void BM_GetChatMessages(benchmark::State& state) {
  FilledWorkspace& w = workspace();
  for (auto _ : state) {
    auto messages = get_chat_messages(w.pool(), w.chat_id());
    if (!messages) {
      state.SkipWithError(messages.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(messages.value().size());
  }
}
BENCHMARK(BM_GetChatMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvix::store
