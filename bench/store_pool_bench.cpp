// One statement's round trip through the pool: borrow a connection, run a cached prepared
// statement with a bound parameter, read the row, give the connection back.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "store/database.h"
#include "store/db_pool.h"

namespace {

using corvix::store::DbPool;

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

DbPool open_workspace(const BenchFolder& folder) {
  auto pool = corvix::store::init_db(folder.path());
  if (!pool.ok()) abort();
  DbPool db = pool.value();
  if (!db.execute("INSERT INTO projects (name, memory) VALUES ('bench', 'kept')").ok()) abort();
  return db;
}

void BM_PooledSelectRoundTrip(benchmark::State& state) {
  BenchFolder folder;
  DbPool pool = open_workspace(folder);
  for (auto _ : state) {
    auto row = pool.fetch_one("SELECT id, name FROM projects WHERE id = ?", {std::int64_t{1}});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_PooledSelectRoundTrip);

void BM_PooledSelectRoundTripThreaded(benchmark::State& state) {
  static BenchFolder* folder = nullptr;
  static DbPool* pool = nullptr;
  if (state.thread_index() == 0) {
    folder = new BenchFolder;
    pool = new DbPool(open_workspace(*folder));
  }
  for (auto _ : state) {
    auto row = pool->fetch_one("SELECT id, name FROM projects WHERE id = ?", {std::int64_t{1}});
    benchmark::DoNotOptimize(row);
  }
  if (state.thread_index() == 0) {
    delete pool;
    delete folder;
  }
}
BENCHMARK(BM_PooledSelectRoundTripThreaded)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace
