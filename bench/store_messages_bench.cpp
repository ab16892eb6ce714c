// Latency of appending a message and of listing a project's chats and a chat's messages on a
// workspace that already holds 10,000 or 100,000 messages.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "store/chats.h"
#include "store/database.h"
#include "store/messages.h"
#include "store/projects.h"
#include "support/temp_dir.h"

namespace corvix::store {
namespace {

constexpr int kChats = 100;

/// A workspace in a temporary folder, filled once and removed at the end of the run: `total`
/// messages, of which `listed` are in the 100 chats of the project that the listings read and
/// the rest in the 100 chats of another project.
class FilledWorkspace {
 public:
  FilledWorkspace(std::int64_t total, std::int64_t listed) {
    pool_.emplace(must(init_db(folder_.path())));
    project_id_ = must(create_project(*pool_, "Banco de pruebas")).id;
    first_chat_id_ = fill_chats(project_id_, listed);
    if (total > listed) fill_chats(must(create_project(*pool_, "Archivo")).id, total - listed);
    // Appends go to a chat of another project, so the listings keep measuring the same rows.
    const std::int64_t other_project = must(create_project(*pool_, "Escritura")).id;
    append_chat_id_ = must(create_chat(*pool_, other_project, std::nullopt)).id;
  }
  const DbPool& pool() const { return *pool_; }
  std::int64_t project_id() const { return project_id_; }
  /// A chat of the filled project holding a hundredth of the messages.
  std::int64_t chat_id() const { return first_chat_id_; }
  std::int64_t append_chat_id() const { return append_chat_id_; }

 private:
  /// Makes kChats chats in the project and spreads `messages` over them, alternating roles;
  /// answers the first chat's id.
  std::int64_t fill_chats(std::int64_t project_id, std::int64_t messages) {
    const std::int64_t first = must(create_chat(*pool_, project_id, std::nullopt)).id;
    for (int i = 1; i < kChats; ++i)
      must(create_chat(*pool_, project_id, "Chat " + std::to_string(i)));
    // One statement writes all the messages.
    must(pool_->execute(
        "INSERT INTO messages (chat_id, role, content)\n"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)\n"
        "SELECT ? + i % ?, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,\n"
        "       'Mensaje numero ' || i || ' con algo de texto para que pese como uno real.'\n"
        "FROM n",
        {messages, first, std::int64_t{kChats}}));
    return first;
  }

  template <class T>
  static T must(Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(result).value();
  }

  test_support::TempDir folder_{"corvix-bench"};  // outlives the pool
  std::optional<DbPool> pool_;
  std::int64_t project_id_ = 0;
  std::int64_t first_chat_id_ = 0;
  std::int64_t append_chat_id_ = 0;
};

/// The workspace of `total` messages with `listed` in the listed project, made on first use and
/// kept for the run.
FilledWorkspace& workspace(std::int64_t total, std::int64_t listed) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<FilledWorkspace>> filled;
  auto& slot = filled[{total, listed}];
  if (!slot) slot = std::make_unique<FilledWorkspace>(total, listed);
  return *slot;
}

// Cases (total messages, messages in the listed project): the listed project alone, the same
// project in a workspace ten times its size, and one project holding all 100,000.
void workspace_sizes(benchmark::internal::Benchmark* b) {
  b->Args({10'000, 10'000})
      ->Args({100'000, 10'000})
      ->Args({100'000, 2'000})
      ->Args({100'000, 100'000});
}

void BM_AppendMessage(benchmark::State& state) {
  FilledWorkspace& w = workspace(10'000, 10'000);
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
  FilledWorkspace& w = workspace(state.range(0), state.range(1));
  for (auto _ : state) {
    auto chats = list_chats(w.pool(), w.project_id());
    if (!chats) {
      state.SkipWithError(chats.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(chats.value().size());
  }
}
BENCHMARK(BM_ListChats)->Apply(workspace_sizes)->Unit(benchmark::kMicrosecond);

void BM_GetChatMessages(benchmark::State& state) {
  FilledWorkspace& w = workspace(state.range(0), state.range(1));
  for (auto _ : state) {
    auto messages = get_chat_messages(w.pool(), w.chat_id());
    if (!messages) {
      state.SkipWithError(messages.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(messages.value().size());
  }
}
BENCHMARK(BM_GetChatMessages)->Apply(workspace_sizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvix::store
