// The native side of the list commands at 1,000 rows: reading the rows and writing the JSON
// answer, through records (the previous way: every row copied into a record, then encoded) and
// straight from the rows (the way the commands answer now), and building the script value that
// carries an answer of that size to the page.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/encode.h"
#include "store/chats.h"
#include "store/database.h"
#include "store/messages.h"
#include "store/projects.h"
#include "store/trash.h"
#include "support/temp_dir.h"

#ifdef CORVIX_BENCH_JSC
#include <jsc/jsc.h>
#endif

namespace corvix {
namespace {

constexpr std::int64_t kRows = 1000;

/// 1,000 live projects, a project with 1,000 chats, a chat with 1,000 messages, 100 trashed
/// projects and 1,000 trashed chats.
class Workspace {
 public:
  Workspace() {
    pool_.emplace(must(store::init_db(folder_.path())));
    fill(
        "INSERT INTO projects (name, system_prompt, memory)\n"
        "SELECT 'Proyecto ' || i, '', '' FROM n",
        {});
    project_id_ = must(store::create_project(*pool_, "Con chats")).id;
    fill("INSERT INTO chats (project_id, title) SELECT ?, 'Chat ' || i FROM n", {project_id_});
    chat_id_ = must(store::create_chat(*pool_, project_id_, "Con mensajes")).id;
    fill(
        "INSERT INTO messages (chat_id, role, content)\n"
        "SELECT ?, CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' END,\n"
        "       'Mensaje numero ' || i || ' con \"comillas\" y una linea\nmas.' FROM n",
        {chat_id_});
    fill(
        "INSERT INTO projects (name, system_prompt, memory, trashed_at)\n"
        "SELECT 'Papelera ' || i, '', '', CURRENT_TIMESTAMP FROM n WHERE i <= 100",
        {});
    fill(
        "INSERT INTO chats (project_id, title, trashed_at)\n"
        "SELECT ?, 'Chat borrado ' || i, CURRENT_TIMESTAMP FROM n",
        {project_id_});
  }

  const store::DbPool& pool() const { return *pool_; }
  std::int64_t project_id() const { return project_id_; }
  std::int64_t chat_id() const { return chat_id_; }

 private:
  template <class T>
  static T must(Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(result).value();
  }

  /// Runs `insert` (which selects from n) over n = 1 .. kRows.
  void fill(const std::string& insert, std::vector<store::SqlValue> params) {
    const std::string with =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) + ")\n";
    const auto at = insert.find("SELECT");
    must(pool_->execute(insert.substr(0, at) + with + insert.substr(at), params));
  }

  test_support::TempDir folder_{"corvix-bench"};
  std::optional<store::DbPool> pool_;
  std::int64_t project_id_ = 0;
  std::int64_t chat_id_ = 0;
};

Workspace& workspace() {
  static Workspace filled;
  return filled;
}

/// Keeps the answer, as the bridge would receive it.
class Capture final : public commands::Responder {
 public:
  void resolve(std::string json) override { answer = std::move(json); }
  void reject(std::string text) override { throw std::runtime_error(text); }
  std::string answer;
};

template <class Answer>
void run(benchmark::State& state, Answer&& answer) {
  Capture capture;
  for (auto _ : state) {
    answer(capture);
    benchmark::DoNotOptimize(capture.answer.data());
  }
  state.counters["bytes"] = static_cast<double>(capture.answer.size());
}

void BM_ListProjects_Records(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::answer(c, store::list_projects(workspace().pool()),
                     &commands::encode_project_list_result);
  });
}
void BM_ListProjects_Direct(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::resolve_written(
        c, [](std::string& out) { return store::list_projects_json(workspace().pool(), out); });
  });
}

void BM_ListChats_Records(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::answer(c, store::list_chats(workspace().pool(), workspace().project_id()),
                     &commands::encode_chat_list_result);
  });
}
void BM_ListChats_Direct(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::resolve_written(c, [](std::string& out) {
      return store::list_chats_json(workspace().pool(), workspace().project_id(), out);
    });
  });
}

void BM_ChatMessages_Records(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::answer(c, store::get_chat_messages(workspace().pool(), workspace().chat_id()),
                     &commands::encode_message_list_result);
  });
}
void BM_ChatMessages_Direct(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::resolve_written(c, [](std::string& out) {
      return store::get_chat_messages_json(workspace().pool(), workspace().chat_id(), out);
    });
  });
}

void BM_TrashContents_Records(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::answer(c, store::get_trash_contents(workspace().pool()),
                     &commands::encode_trash_contents_result);
  });
}
void BM_TrashContents_Direct(benchmark::State& state) {
  run(state, [](Capture& c) {
    commands::resolve_written(c, [](std::string& out) {
      return store::get_trash_contents_json(workspace().pool(), out);
    });
  });
}

BENCHMARK(BM_ListProjects_Records)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListProjects_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListChats_Records)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListChats_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatMessages_Records)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatMessages_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrashContents_Records)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrashContents_Direct)->Unit(benchmark::kMicrosecond);

#ifdef CORVIX_BENCH_JSC
/// The script value the bridge hands to WebKit for list_projects' answer, its reply envelope as a
/// JavaScript string: made from a C string (the previous way) and from the bytes (now).
void BM_ListProjects_ScriptValue(benchmark::State& state) {
  Capture capture;
  commands::resolve_written(
      capture, [](std::string& out) { return store::list_projects_json(workspace().pool(), out); });
  const std::string envelope = "{\"ok\":" + capture.answer + "}";
  JSCContext* context = jsc_context_new();
  for (auto _ : state) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    benchmark::DoNotOptimize(value);
    g_object_unref(value);
  }
  g_object_unref(context);
  state.counters["bytes"] = static_cast<double>(envelope.size());
}
BENCHMARK(BM_ListProjects_ScriptValue)->Unit(benchmark::kMicrosecond);

void BM_ListProjects_ScriptValueFromBytes(benchmark::State& state) {
  Capture capture;
  commands::resolve_written(
      capture, [](std::string& out) { return store::list_projects_json(workspace().pool(), out); });
  const std::string envelope = "{\"ok\":" + capture.answer + "}";
  JSCContext* context = jsc_context_new();
  for (auto _ : state) {
    GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    benchmark::DoNotOptimize(value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
  g_object_unref(context);
  state.counters["bytes"] = static_cast<double>(envelope.size());
}
BENCHMARK(BM_ListProjects_ScriptValueFromBytes)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace corvix
